#include "platform/task_runtime.hpp"

#include "platform/fatal.hpp"

namespace corvella::platform {

TaskRuntime::TaskRuntime(std::size_t workers) : shared_(std::make_shared<Shared>()) {
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([shared = shared_] { worker_loop(shared); });
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->stopping = true;
  }
  shared_->cv.notify_all();
  for (auto& w : workers_) {
    // Destroyed from one of its own tasks: that worker ends by itself.
    if (w.get_id() == std::this_thread::get_id()) {
      w.detach();
    } else {
      w.join();
    }
  }
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(shared_->mu);
    shared_->queue.push_back(std::move(task));
  }
  shared_->cv.notify_one();
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(shared_->mu);
  shared_->idle_cv.wait(lock, [this] { return shared_->queue.empty() && shared_->running == 0; });
}

void TaskRuntime::worker_loop(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(shared->mu);
      shared->cv.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
      if (shared->stopping) return;
      task = std::move(shared->queue.front());
      shared->queue.pop_front();
      ++shared->running;
    }
    // A task answers its own failures; nothing may escape into the worker.
    try {
      task();
    } catch (...) {
      report_caught("a task of the async runtime");
    }
    // Its captures go before it counts as done.
    task = nullptr;
    {
      std::lock_guard lock(shared->mu);
      --shared->running;
    }
    shared->idle_cv.notify_all();
  }
}

}  // namespace corvella::platform

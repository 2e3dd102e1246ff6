#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvella::platform {

// A small fixed pool of worker threads. Tasks run to their end; nobody
// waits for them and nothing cancels them.
class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers = 2);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task);

  // Blocks until no task is queued or running (tests only need this).
  void wait_idle();

 private:
  // Owned jointly by the runtime and its workers: a task may drop the last
  // handle of the application, and so the runtime, from a worker.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::condition_variable idle_cv;
    std::deque<std::function<void()>> queue;
    std::size_t running = 0;
    bool stopping = false;
  };
  static void worker_loop(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> workers_;
};

}  // namespace corvella::platform

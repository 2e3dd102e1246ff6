/*
 * Queues steps from any thread and runs them in order on the main thread. post appends under the
 * mutex and schedules one idle source per drain; that source drains the shared state if it still
 * exists. drain_now lets main-thread code run what is already queued before its own work.
 */
#include "platform/gtk/main_queue.hpp"

#include <glib.h>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/gobject.hpp"

namespace corvella::platform::gtk {

struct MainQueue::State {
  std::mutex mu;
  std::deque<std::function<void()>> steps;
  bool drain_scheduled = false;
  bool draining = false;  // main thread only

  void drain() {
    // A posted step that posts again from the main thread must not run the
    // new step before the rest of its own batch.
    if (draining) return;
    draining = true;
    for (;;) {
      std::deque<std::function<void()>> batch;
      {
        std::lock_guard lock(mu);
        if (steps.empty()) {
          drain_scheduled = false;
          draining = false;
          return;
        }
        // Swapping the whole deque out runs the batch without the lock held, so a step may post
        // from any thread; what it posts is run on the next pass of this loop.
        batch.swap(steps);
      }
      for (auto& step : batch) guarded("a step posted to the main thread", step);
    }
  }
};

MainQueue::MainQueue() : state_(std::make_shared<State>()) {}

void MainQueue::post(std::function<void()> step) {
  bool schedule = false;
  {
    std::lock_guard lock(state_->mu);
    state_->steps.push_back(std::move(step));
    // Only the first post after a drain ends schedules a source, and steps posted during a drain
    // are picked up by that drain's loop.
    if (!state_->drain_scheduled) {
      state_->drain_scheduled = true;
      schedule = true;
    }
  }
  if (!schedule) return;
  using Weak = std::weak_ptr<State>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        if (auto state = static_cast<Weak*>(data)->lock()) state->drain();
        return G_SOURCE_REMOVE;
      },
      new Weak(state_), &delete_boxed<Weak>);
}

void MainQueue::drain_now() {
  {
    std::lock_guard lock(state_->mu);
    if (state_->steps.empty()) return;
  }
  state_->drain();
}

}  // namespace corvella::platform::gtk

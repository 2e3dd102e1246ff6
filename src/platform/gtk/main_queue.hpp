#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/fatal.hpp"

namespace corvella::platform::gtk {

// The one FIFO to the main thread. Every step posted from any thread runs
// there, in the order posted: deliveries, window operations and awaited
// queries share it, so none overtakes another.
class MainQueue {
 public:
  MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(std::function<void()> step);

  // On the main thread: runs whatever is queued now, before the caller goes
  // on (its own step must not overtake them).
  void drain_now();

  // Runs `fn` on the main thread: at once there (after anything already
  // queued, to keep the order), otherwise queued and awaited.
  template <class F>
  auto on_main(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (is_main_thread()) {
      drain_now();
      return fn();
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post([promise, fn = std::move(fn)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          promise->set_value();
        } else {
          promise->set_value(fn());
        }
      } catch (...) {
        // The waiting thread gets it.
        promise->set_exception(std::current_exception());
      }
    });
    return future.get();
  }

 private:
  struct State;
  // Shared with the idle source that drains it, which may fire after the
  // queue has gone.
  std::shared_ptr<State> state_;
};

}  // namespace corvella::platform::gtk

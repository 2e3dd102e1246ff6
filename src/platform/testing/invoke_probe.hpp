#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/invoke.hpp"

namespace corvella::platform::testing {

// Builds an invoke as the channel would and captures its one answer.
class InvokeProbe {
 public:
  InvokeProbe() : state_(std::make_shared<State>()) {}

  // From a page of the application's own origin unless told otherwise.
  Invoke make(const AppHandle& app, std::string command, std::variant<Json, Bytes> payload = Json::object(),
              std::string window_label = "main", std::string origin = std::string(kApplicationOrigin)) {
    Invoke invoke;
    invoke.command = std::move(command);
    invoke.payload = std::move(payload);
    invoke.webview_label = window_label;
    invoke.window_label = std::move(window_label);
    invoke.origin = std::move(origin);
    invoke.app = app;
    auto state = state_;
    invoke.responder = std::make_shared<Responder>([state](InvokeResponse r) {
      std::lock_guard lock(state->mu);
      state->answers += 1;
      state->response = std::move(r);
      state->cv.notify_all();
    });
    return invoke;
  }

  // The answer, waiting up to `bound` for a task to give it.
  std::optional<InvokeResponse> wait(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_for(lock, bound, [&] { return state_->response.has_value(); });
    return state_->response;
  }
  std::optional<InvokeResponse> answer() {
    std::lock_guard lock(state_->mu);
    return state_->response;
  }
  int answers() {
    std::lock_guard lock(state_->mu);
    return state_->answers;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<InvokeResponse> response;
    int answers = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace corvella::platform::testing

#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "asr/asr_state.hpp"
#include "lib/dispatcher.hpp"
#include "lib/sync_relay.hpp"
#include "platform/app.hpp"
#include "platform/testing/fake_backend.hpp"
#include "platform/testing/wait_until.hpp"
#include "platform/testing/invoke_probe.hpp"

namespace corvella_lib::testing {

using corvella::platform::AppHandle;
using corvella::platform::Delivery;
using corvella::platform::EventTarget;
using corvella::platform::InvokeResponse;
using corvella::platform::Json;
using corvella::platform::MonitorRecord;
using corvella::platform::testing::FakeBackend;
using corvella::platform::testing::InvokeProbe;
using corvella::platform::testing::WindowOp;
using namespace std::chrono_literals;

using corvella::platform::testing::wait_until;

// A sleeper that records what it was asked to wait and blocks until the
// test lets it go; opened, it lets every sleep through at once.
class SleepGate {
 public:
  Sleeper sleeper() {
    auto self = state_;
    return [self](std::chrono::milliseconds duration) {
      std::unique_lock lock(self->mu);
      self->asked.emplace_back(std::this_thread::get_id(), duration);
      ++self->waiting;
      self->cv.notify_all();
      self->cv.wait(lock, [&] { return self->open || self->permits > 0; });
      if (!self->open) --self->permits;
      --self->waiting;
      self->cv.notify_all();
    };
  }

  void release(int permits) {
    std::lock_guard lock(state_->mu);
    state_->permits += permits;
    state_->cv.notify_all();
  }
  void open() {
    std::lock_guard lock(state_->mu);
    state_->open = true;
    state_->cv.notify_all();
  }
  bool wait_for_sleepers(int count, std::chrono::milliseconds bound = 10s) {
    std::unique_lock lock(state_->mu);
    return state_->cv.wait_for(lock, bound, [&] { return state_->waiting == count; });
  }
  // Every pause asked for, grouped by the thread that asked, in order.
  std::vector<std::vector<uint32_t>> per_thread() const {
    std::lock_guard lock(state_->mu);
    std::vector<std::pair<std::thread::id, std::vector<uint32_t>>> groups;
    for (const auto& [id, duration] : state_->asked) {
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == id; });
      if (it == groups.end()) it = groups.insert(groups.end(), {id, {}});
      it->second.push_back(static_cast<uint32_t>(duration.count()));
    }
    std::vector<std::vector<uint32_t>> out;
    for (auto& g : groups) out.push_back(std::move(g.second));
    return out;
  }
  std::size_t asked_count() const {
    std::lock_guard lock(state_->mu);
    return state_->asked.size();
  }

 private:
  struct State {
    mutable std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<std::thread::id, std::chrono::milliseconds>> asked;
    int permits = 0;
    int waiting = 0;
    bool open = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct HarnessOptions {
  bool manage_sync_cache = true;
  bool manage_asr_state = true;
};

// An application on the in-memory double, assembled as start-up does, with
// the dispatcher installed. Pauses of the window commands go through gates:
// the settle pause is let through at once, bursts wait until released.
class Harness {
 public:
  explicit Harness(HarnessOptions options = {}) {
    settle_gate.open();
    corvella::platform::AppBuilder builder;
    if (options.manage_asr_state) builder.manage(std::make_unique<asr::AsrState>());
    if (options.manage_sync_cache) builder.manage(std::make_unique<SyncCache>());
    builder.invoke_handler(CommandDispatcher(WindowCommandPauses{settle_gate.sleeper(), burst_gate.sleeper()}));
    app = builder.build(backend);
  }

  // Lets every burst run out and waits until nothing holds the application
  // any more: tasks and bursts must not outlive the test's records.
  ~Harness() {
    if (!app) return;
    app->tasks().wait_idle();
    burst_gate.open();
    std::weak_ptr<corvella::platform::App> weak = app;
    app.reset();
    EXPECT_TRUE(wait_until([&] { return weak.expired(); })) << "a burst still holds the application";
  }

  SyncCache& cache() { return *app->try_state<SyncCache>(); }

  // Sends an invoke through the command channel and waits for its answer.
  InvokeResponse call(std::string command, std::variant<Json, corvella::platform::Bytes> payload = Json::object()) {
    InvokeProbe probe;
    app->handle_invoke(probe.make(app, std::move(command), std::move(payload)));
    auto answer = probe.wait();
    EXPECT_TRUE(answer.has_value()) << "no answer";
    return answer.value_or(InvokeResponse{false, "\"<no answer>\""});
  }

  uint64_t listen(const std::string& event, EventTarget target, const std::string& webview) {
    auto id = app->events().listen(event, std::move(target), webview);
    EXPECT_TRUE(id.ok());
    return id.ok() ? id.value() : 0;
  }

  // Payloads delivered for an event, in delivery order (one per web view).
  std::vector<std::string> payloads(const std::string& event) const {
    std::vector<std::string> out;
    for (const auto& d : backend->deliveries()) {
      if (d.event == event) out.push_back(d.payload_json);
    }
    return out;
  }

  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  SleepGate settle_gate;
  SleepGate burst_gate;
  AppHandle app;
};

// The text of a rejected answer (its error value is a JSON string).
inline std::string error_text(const InvokeResponse& response) {
  if (response.ok) return "<resolved " + response.json + ">";
  auto value = Json::parse(response.json, nullptr, false);
  return value.is_string() ? value.get<std::string>() : "<not a string: " + response.json + ">";
}

inline MonitorRecord monitor(std::optional<std::string> name, int32_t x, int32_t y, uint32_t width, uint32_t height,
                             double scale = 1.0) {
  MonitorRecord record;
  record.name = std::move(name);
  record.position = {x, y};
  record.size = {width, height};
  record.work_area.position = {x, y + 40};
  record.work_area.size = {width, height > 40 ? height - 40 : 0};
  record.scale_factor = scale;
  return record;
}

}  // namespace corvella_lib::testing

/*
 * Checks the relay that keeps the prompter's copy of the shared state in step with the control
 * window. broadcast_sync stores a state in the cache and emits it, and get_sync_state returns it.
 * push_sync_state sends the stored state, or asks the control window when none is stored, and then
 * starts a resync burst on its own thread. Each burst pass sleeps through the next
 * RESYNC_DELAYS_MS entry, asks for the state and then sends whatever is stored at that moment. The
 * harness's burst gate holds those sleeps until a test releases them, so counts of cv-sync and
 * cv-sync-request deliveries can be checked pass by pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "harness.hpp"
#include "lib/sync_relay.hpp"
#include "platform/fatal.hpp"

namespace corvella_lib::testing {
namespace {

// Copied into a vector to compare with the per-thread sleep lists the gate records. Every burst in
// these tests asks for all of the delays, one per pass, four in all.
const std::vector<uint32_t> kDelays(RESYNC_DELAYS_MS.begin(), RESYNC_DELAYS_MS.end());

class SyncRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The prompter hears state and the control window hears requests, so each event's payload
    // count tells the two paths apart.
    prompter_listener = h.listen("cv-sync", EventTarget::any(), "prompter");
    control_listener = h.listen("cv-sync-request", EventTarget::any(), "main");
  }

  // Counts every recorded delivery of the event, including the two that a single emit makes to the
  // prompter.
  std::size_t count(const std::string& event) const { return h.payloads(event).size(); }

  Harness h;
  uint64_t prompter_listener = 0;
  uint64_t control_listener = 0;
};

TEST_F(SyncRelay, KeysComeOutSortedAtEveryLevel) {
  // As the page might send it: members in no particular order, one key
  // beyond ASCII (byte order puts it after every ASCII key).
  const auto state = Json::parse(R"({"settings":{"theme":"dark","fontSize":48.0,"\u00e9":1,"Z":[{"b":1,"a":2}]},)"
                                 R"("script":"Hello","matchedIndexes":[3,1],"wordIndex":0})");
  // Keys sort by byte value. Z comes before fontSize because uppercase ASCII sorts before
  // lowercase, and the non-ASCII key comes last. Objects inside arrays are sorted too, while array
  // order ([3,1]) and the float 48.0 stay as given.
  const std::string sorted = R"({"matchedIndexes":[3,1],"script":"Hello","settings":{"Z":[{"a":2,"b":1}],)"
                             R"("fontSize":48.0,"theme":"dark","é":1},"wordIndex":0})";
  ASSERT_TRUE(h.call("broadcast_sync", Json{{"state", state}}).ok);
  // One emit reaches the prompter's listener twice, so two identical payloads mean one send.
  EXPECT_EQ(h.payloads("cv-sync"), (std::vector<std::string>{sorted, sorted}));
  EXPECT_EQ(h.call("get_sync_state").json, sorted);

  h.backend->clear_records();
  // With a state stored, the push sends it at once and asks nothing; its burst stays parked at the
  // unreleased gate.
  push_sync_state(h.app, h.cache(), h.burst_gate.sleeper());
  EXPECT_EQ(h.payloads("cv-sync"), (std::vector<std::string>{sorted, sorted}));
  EXPECT_EQ(count("cv-sync-request"), 0u);
}

TEST_F(SyncRelay, PushBeforeAnyBroadcastAsksForTheState) {
  EXPECT_EQ(h.call("get_sync_state").json, "null");
  push_sync_state(h.app, h.cache(), h.burst_gate.sleeper());
  // The request carries null as its payload.
  EXPECT_EQ(h.payloads("cv-sync-request"), (std::vector<std::string>{"null"}));
  EXPECT_EQ(count("cv-sync"), 0u);

  // The first pass asks again; with still nothing stored it sends no state.
  ASSERT_TRUE(h.burst_gate.wait_for_sleepers(1));
  h.burst_gate.release(1);
  ASSERT_TRUE(wait_until([&] { return count("cv-sync-request") == 2; }));
  // Parked again on the next delay, the first pass has finished without sending any state.
  ASSERT_TRUE(h.burst_gate.wait_for_sleepers(1));
  EXPECT_EQ(count("cv-sync"), 0u);
}

TEST_F(SyncRelay, StoredNullIsAState) {
  // A null stored by a broadcast counts as a state, unlike an empty cache.
  ASSERT_TRUE(h.call("broadcast_sync", Json{{"state", nullptr}}).ok);
  EXPECT_EQ(h.call("get_sync_state").json, "null");
  h.backend->clear_records();
  push_sync_state(h.app, h.cache(), h.burst_gate.sleeper());
  EXPECT_EQ(h.payloads("cv-sync"), (std::vector<std::string>{"null", "null"}));
  EXPECT_EQ(count("cv-sync-request"), 0u);

  // A burst pass asks first, then sends the stored null as well.
  ASSERT_TRUE(h.burst_gate.wait_for_sleepers(1));
  h.burst_gate.release(1);
  // Two sends from the push plus two from the first pass make 4.
  ASSERT_TRUE(wait_until([&] { return count("cv-sync") == 4; }));
  std::vector<std::string> events;
  for (const auto& d : h.backend->deliveries()) events.push_back(d.event + " " + d.payload_json);
  EXPECT_EQ(events, (std::vector<std::string>{"cv-sync null", "cv-sync null", "cv-sync-request null", "cv-sync null",
                                              "cv-sync null"}));

  // Values that aren't objects are relayed unchanged too.
  ASSERT_TRUE(h.call("broadcast_sync", Json{{"state", "just text"}}).ok);
  EXPECT_EQ(h.call("get_sync_state").json, "\"just text\"");
}

TEST_F(SyncRelay, TwoBurstsSideBySide) {
  broadcast_sync(h.app, h.cache(), Json{{"v", 1}});
  h.backend->clear_records();

  push_sync_state(h.app, h.cache(), h.burst_gate.sleeper());
  push_sync_state(h.app, h.cache(), h.burst_gate.sleeper());
  EXPECT_EQ(count("cv-sync"), 4u);  // each push sends the state at once
  // Both bursts are parked on their first delay.
  ASSERT_TRUE(h.burst_gate.wait_for_sleepers(2));

  // First pass of both bursts.
  h.burst_gate.release(2);
  // Each first pass adds one request and two sends: 4 + 2 * 2 = 8 sends and 2 requests.
  ASSERT_TRUE(wait_until([&] { return count("cv-sync") == 8 && count("cv-sync-request") == 2; }));
  ASSERT_TRUE(h.burst_gate.wait_for_sleepers(2));

  // The control window answers with a newer state: later passes send it.
  broadcast_sync(h.app, h.cache(), Json{{"v", 2}});
  // The broadcast itself adds 2 sends, making 10. The remaining three passes of each burst add 6
  // requests (8 in all) and 12 sends (22 in all). v1 thus appears 4 + 4 = 8 times and v2 appears 2
  // + 12 = 14 times.
  h.burst_gate.release(6);
  ASSERT_TRUE(wait_until([&] { return count("cv-sync-request") == 8 && count("cv-sync") == 22; }));

  const auto payloads = h.payloads("cv-sync");
  EXPECT_EQ(std::count(payloads.begin(), payloads.end(), R"({"v":1})"), 8);
  EXPECT_EQ(std::count(payloads.begin(), payloads.end(), R"({"v":2})"), 14);
  // Nothing older comes after the newer state.
  const auto first_new = std::find(payloads.begin(), payloads.end(), R"({"v":2})");
  EXPECT_EQ(std::find(first_new, payloads.end(), R"({"v":1})"), payloads.end());

  const auto per_thread = h.burst_gate.per_thread();
  ASSERT_EQ(per_thread.size(), 2u);
  // Each burst slept through every delay, in order.
  EXPECT_EQ(per_thread[0], kDelays);
  EXPECT_EQ(per_thread[1], kDelays);
}

TEST_F(SyncRelay, BurstWhoseEmitsAllFailMakesFourPasses) {
  broadcast_sync(h.app, h.cache(), Json{{"v", 1}});
  h.backend->clear_records();
  h.backend->deliver_error = "web view gone";

  SleepGate gate;
  // An open gate lets sleeps pass at once, so the burst runs to its end unaided.
  gate.open();
  push_sync_state(h.app, h.cache(), gate.sleeper());
  // The burst releases its application handle only once it has ended.
  std::weak_ptr<corvella::platform::App> weak = h.app;
  // Dropping the test's handle leaves the burst's copy as the last one, so the handle's expiry
  // marks the end of the burst.
  h.app.reset();
  ASSERT_TRUE(wait_until([&] { return weak.expired(); }));
  // All passes ran even though every delivery failed; failed deliveries are not recorded.
  EXPECT_EQ(gate.per_thread(), (std::vector<std::vector<uint32_t>>{kDelays}));
  EXPECT_TRUE(h.backend->deliveries().empty());
}

TEST_F(SyncRelay, EmitToTheLabelReachesAnyTargetAndThatLabelOnly) {
  const auto for_prompter = h.listen("cv-sync", EventTarget::for_label("prompter"), "prompter");
  const auto for_main = h.listen("cv-sync", EventTarget::for_label("main"), "main");
  // As the counts show, prompter listeners hear this twice, whether they use any target or the
  // prompter label. Main's label listener hears it once, and the request listener never does.
  emit_sync_state(h.app, Json{{"k", true}});

  std::map<uint64_t, int> heard;
  for (const auto& d : h.backend->deliveries()) {
    EXPECT_EQ(d.payload_json, R"({"k":true})");
    for (auto id : d.listener_ids) ++heard[id];
  }
  EXPECT_EQ(heard[prompter_listener], 2);
  EXPECT_EQ(heard[for_prompter], 2);
  EXPECT_EQ(heard[for_main], 1);
  EXPECT_EQ(heard[control_listener], 0);
}

TEST_F(SyncRelay, ThreadThatCannotStartIsFatalAfterOneSend) {
  broadcast_sync(h.app, h.cache(), Json{{"v", 1}});
  h.backend->clear_records();
  // The push sends the state first and then fails to start its burst thread; the spawn error
  // becomes a fatal error with a prefix.
  h.backend->spawn_error = "Resource temporarily unavailable (os error 11)";
  try {
    push_sync_state(h.app, h.cache(), h.burst_gate.sleeper());
    ADD_FAILURE() << "no fatal error";
  } catch (const corvella::platform::FatalError& error) {
    EXPECT_EQ(error.message(), "failed to spawn thread: Resource temporarily unavailable (os error 11)");
  }
  EXPECT_EQ(count("cv-sync"), 2u);
  // The lock was released on the way out.
  EXPECT_TRUE(h.cache().mutex.try_lock());
  h.cache().mutex.unlock();
}

TEST_F(SyncRelay, BurstWithoutTheCacheStillAsks) {
  // Without a managed SyncCache the burst has no state to send, but it still asks on every pass.
  Harness bare(HarnessOptions{.manage_sync_cache = false});
  bare.listen("cv-sync-request", EventTarget::any(), "main");
  SleepGate gate;
  gate.open();
  // Run directly on a thread of the test's own, so join() waits for all the passes.
  std::thread burst([&] { resync_burst_thread(bare.app, gate.sleeper()); });
  burst.join();
  // One request per pass, four in all.
  EXPECT_EQ(bare.payloads("cv-sync-request").size(), 4u);
}

}  // namespace
}  // namespace corvella_lib::testing

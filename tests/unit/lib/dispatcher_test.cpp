/*
 * Tests command dispatch and argument extraction for the page's IPC calls. Each test builds a
 * Harness, which records through h.backend every window operation, built window and page delivery,
 * and sends commands with h.call, getting back an answer with ok and json. Lower-level tests use
 * InvokeProbe to build one invocation, pass it to dispatch_command and count the answers it
 * receives. The tests cover the exact error texts for unknown names, missing or ill-typed
 * arguments and bytes payloads. They also cover the order in which managed state and arguments are
 * checked, task commands that answer from a worker thread, and the extract_*_arg helpers and
 * describe_found on their own.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "harness.hpp"
#include "lib/arguments.hpp"

namespace corvella_lib::testing {
namespace {

using corvella::platform::Bytes;
using Payload = std::variant<Json, Bytes>;

// A payload as it arrives from the page's JSON text.
Json wire(const char* text) { return Json::parse(text); }

// One row of the table below. what labels the case in the trace, and payload is either parsed JSON
// or raw bytes.
struct CommandLayerCase {
  const char* what;
  std::string command;
  Payload payload;
  // An empty expected_error only requires the answer to be ok. The null result itself isn't
  // compared here.
  std::string expected_error;  // empty: answered null
};

// Every case here must be answered before any body does something visible,
// except those expected to answer null.
TEST(Dispatcher, CommandLayerTexts) {
  // Any non-empty byte payload works, since these cases only check how a bytes payload is refused
  // or ignored.
  const Bytes bytes{1, 2, 3};
  const std::vector<CommandLayerCase> cases = {
      {"name in another case", "Get_monitors", Json::object(), "Command Get_monitors not found"},
      {"name with a trailing space", "get_monitors ", Json::object(), "Command get_monitors  not found"},
      {"speech start without arguments", "asr_start", Json::object(),
       "invalid args `modelPath` for command `asr_start`: command asr_start missing required key modelPath"},
      {"device index past the i32 range", "asr_start", wire(R"({"modelPath":"m","deviceIndex":2147483648})"),
       "invalid args `deviceIndex` for command `asr_start`: invalid value: integer `2147483648`, expected i32"},
      {"numeric model path and text device index: the first input's error alone", "asr_start",
       wire(R"({"deviceIndex":"two","modelPath":5})"),
       "invalid args `modelPath` for command `asr_start`: invalid type: integer `5`, expected a string"},
      {"monitor index null, answered from the task", "place_prompter_on_monitor",
       Json{{"monitorIndex", nullptr}, {"fullscreen", true}},
       "invalid args `monitorIndex` for command `place_prompter_on_monitor`: invalid type: null, expected u64"},
      {"monitor index -1, answered from the task", "place_prompter_on_monitor",
       wire(R"({"monitorIndex":-1,"fullscreen":false})"),
       "invalid args `monitorIndex` for command `place_prompter_on_monitor`: invalid value: integer `-1`, "
       "expected u64"},
      {"fullscreen missing", "place_prompter_on_monitor", wire(R"({"monitorIndex":0})"),
       "invalid args `fullscreen` for command `place_prompter_on_monitor`: command place_prompter_on_monitor "
       "missing required key fullscreen"},
      {"always on top as 1", "set_prompter_always_on_top", wire(R"({"alwaysOnTop":1})"),
       "invalid args `alwaysOnTop` for command `set_prompter_always_on_top`: invalid type: integer `1`, expected a "
       "boolean"},
      {"always on top as 1.0", "set_prompter_always_on_top", wire(R"({"alwaysOnTop":1.0})"),
       "invalid args `alwaysOnTop` for command `set_prompter_always_on_top`: invalid type: floating point `1.0`, "
       "expected a boolean"},
      {"always on top as text", "set_prompter_always_on_top", Json{{"alwaysOnTop", "yes \"sir\"\n"}},
       "invalid args `alwaysOnTop` for command `set_prompter_always_on_top`: invalid type: string "
       "\"yes \\\"sir\\\"\\n\", expected a boolean"},
      {"keys match case-sensitively", "set_prompter_always_on_top", Json{{"alwaysontop", true}},
       "invalid args `alwaysOnTop` for command `set_prompter_always_on_top`: command set_prompter_always_on_top "
       "missing required key alwaysOnTop"},
      {"broadcast without state", "broadcast_sync", Json{{"State", 1}},
       "invalid args `state` for command `broadcast_sync`: command broadcast_sync missing required key state"},
      {"payload that is not an object has no keys", "broadcast_sync", Json::array({1}),
       "invalid args `state` for command `broadcast_sync`: command broadcast_sync missing required key state"},
      {"asr_send without command", "asr_send", Json::object(),
       "invalid args `command` for command `asr_send`: command asr_send missing required key command"},
      {"bytes payload to asr_start names its first wire key", "asr_start", bytes,
       "invalid args `modelPath` for command `asr_start`: command asr_start expected a value for key modelPath but "
       "the IPC call used a bytes payload"},
      {"bytes payload to broadcast_sync", "broadcast_sync", bytes,
       "invalid args `state` for command `broadcast_sync`: command broadcast_sync expected a value for key state "
       "but the IPC call used a bytes payload"},
      {"bytes payload to set_prompter_always_on_top", "set_prompter_always_on_top", bytes,
       "invalid args `alwaysOnTop` for command `set_prompter_always_on_top`: command set_prompter_always_on_top "
       "expected a value for key alwaysOnTop but the IPC call used a bytes payload"},
      {"bytes payload to a task command", "place_prompter_on_monitor", bytes,
       "invalid args `monitorIndex` for command `place_prompter_on_monitor`: command place_prompter_on_monitor "
       "expected a value for key monitorIndex but the IPC call used a bytes payload"},
      {"bytes payload to asr_send", "asr_send", bytes,
       "invalid args `command` for command `asr_send`: command asr_send expected a value for key command but the "
       "IPC call used a bytes payload"},
      {"bytes payload to a command without wire arguments", "get_sync_state", bytes, ""},
      {"bytes payload to get_monitors", "get_monitors", bytes, ""},
      {"extra keys are ignored", "set_prompter_always_on_top", Json{{"alwaysOnTop", true}, {"extra", {1, 2}}}, ""},
      {"a state key sent to asr_stop is not the managed state", "asr_stop", Json{{"state", 7}}, ""},
  };

  // A fresh Harness per case keeps one case's cached state or recorded operations from leaking
  // into the next. The backend has one primary monitor, and spawn_error is set so that any attempt
  // to start a task thread would answer a visible error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.backend->primary = monitor("A", 0, 0, 1920, 1080);
    h.backend->monitors = {*h.backend->primary};
    h.backend->spawn_error = "spawning is not expected here";
    // The name is matched exactly. "Get_monitors" and "get_monitors " aren't found, and the error
    // repeats the name verbatim, trailing space included.
    const auto answer = h.call(c.command, c.payload);
    // Error texts follow "invalid args `<key>` for command `<name>`: <reason>". Only the first
    // failing argument is reported: with modelPath 5 and deviceIndex "two", only modelPath is
    // named.
    if (c.expected_error.empty()) {
      EXPECT_TRUE(answer.ok) << answer.json;
    } else {
      // A bytes payload is refused by naming the command's first wire key, while commands with no
      // wire arguments accept it.
      EXPECT_EQ(error_text(answer), c.expected_error);
    }
    // No body got as far as touching a window or a page.
    EXPECT_TRUE(h.backend->ops().empty());
    EXPECT_TRUE(h.backend->built().empty());
    EXPECT_TRUE(h.backend->deliveries().empty());
  }
}

// A broadcast without "state" fails and leaves the cached value untouched, so get_sync_state still
// returns the earlier script.
TEST(Dispatcher, BroadcastWithoutStateKeepsTheCachedValue) {
  Harness h;
  ASSERT_TRUE(h.call("broadcast_sync", Json{{"state", {{"script", "one"}}}}).ok);
  EXPECT_FALSE(h.call("broadcast_sync", Json{{"other", 1}}).ok);
  EXPECT_EQ(h.call("get_sync_state").json, R"({"script":"one"})");
  // A null state is a state: the body receives it.
  ASSERT_TRUE(h.call("broadcast_sync", Json{{"state", nullptr}, {"extra", true}}).ok);
  ASSERT_TRUE(h.cache().value.has_value());
  EXPECT_TRUE(h.cache().value->is_null());
}

// With neither managed state registered, each command names its first managed field, cache or
// state. That check runs before any argument is read, so asr_start with an empty payload reports
// state, not modelPath. A task command with a bad monitorIndex reports cache too.
TEST(Dispatcher, MissingManagedStatesAreNamedInTheTableOrder) {
  Harness h(HarnessOptions{.manage_sync_cache = false, .manage_asr_state = false});
  const std::string tail =
      ". Register the state with the application builder's `manage` before any page can call "
      "this command.";
  EXPECT_EQ(error_text(h.call("broadcast_sync", Json::object())),
            "state not managed for field `cache` on command `broadcast_sync`" + tail);
  EXPECT_EQ(error_text(h.call("get_sync_state")),
            "state not managed for field `cache` on command `get_sync_state`" + tail);
  // The managed state comes before the wire arguments, so its error wins.
  EXPECT_EQ(error_text(h.call("asr_start", Json::object())),
            "state not managed for field `state` on command `asr_start`" + tail);
  EXPECT_EQ(error_text(h.call("asr_stop")), "state not managed for field `state` on command `asr_stop`" + tail);
  EXPECT_EQ(error_text(h.call("open_prompter_window")),
            "state not managed for field `cache` on command `open_prompter_window`" + tail);
  EXPECT_EQ(error_text(h.call("place_prompter_on_monitor", Json{{"monitorIndex", "x"}})),
            "state not managed for field `cache` on command `place_prompter_on_monitor`" + tail);
  // No window was built by any of these failed calls.
  EXPECT_TRUE(h.backend->built().empty());
}

// get_monitors writes members in a fixed order, not sorted. With no primary reported, the only
// monitor still comes out with isPrimary true.
TEST(Dispatcher, AnswersResultsAsCompactJson) {
  Harness h;
  h.backend->monitors = {monitor("DP-1", -1280, 0, 1280, 1024, 1.25)};
  h.backend->primary = std::nullopt;
  EXPECT_EQ(h.call("get_monitors").json,
            R"([{"index":0,"name":"DP-1","x":-1280,"y":0,"width":1280,"height":1024,"isPrimary":true,)"
            R"("scaleFactor":1.25}])");
  // A sync cache that was never set answers null, and so does a command that returns nothing.
  EXPECT_EQ(h.call("get_sync_state").json, "null");
  EXPECT_EQ(h.call("set_prompter_always_on_top", Json{{"alwaysOnTop", false}}).json, "null");

  // An error from the backend is passed to the page as the error text verbatim.
  h.backend->primary_error = "primary monitor unknown";
  EXPECT_EQ(error_text(h.call("get_monitors")), "primary monitor unknown");
}

// A name that matches no command, here one with a trailing line feed, makes dispatch_command
// return false and produces no answer.
TEST(Dispatcher, UnknownNamesAreLeftToTheChannel) {
  Harness h;
  InvokeProbe probe;
  auto invoke = probe.make(h.app, "broadcast_sync\n");
  // The channel keeps its own hold on the responder to answer the name.
  auto channel_hold = invoke.responder;
  // The invocation is moved into the dispatcher, which is why the copied responder is taken first.
  EXPECT_FALSE(dispatch_command(std::move(invoke)));
  EXPECT_EQ(probe.answers(), 0);
}

// A task whose thread can't start must still settle the page's promise.
TEST(Dispatcher, TaskCommandAnswersAFatalErrorInsteadOfHanging) {
  Harness h;
  h.backend->monitors = {monitor("A", 0, 0, 1920, 1080)};
  h.backend->spawn_error = "Resource temporarily unavailable (os error 11)";

  auto open = h.call("open_prompter_window");
  EXPECT_EQ(error_text(open), "failed to spawn thread: Resource temporarily unavailable (os error 11)");

  auto place = h.call("place_prompter_on_monitor", Json{{"monitorIndex", 0}, {"fullscreen", true}});
  EXPECT_EQ(error_text(place), "failed to spawn thread: Resource temporarily unavailable (os error 11)");
}

// A task command is reported handled at once and takes its arguments inside
// its task, so even an argument error is answered only once the task runs;
// an inline command has answered before the dispatcher returns.
TEST(Dispatcher, TaskCommandsTakeTheirArgumentsInTheirTask) {
  // The gate holds back the runtime's workers, so the task commands queued after the blockers
  // can't run until it opens.
  Harness h;
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
  };
  // The gate is shared_ptr-owned so each blocker task keeps it alive however long it runs.
  auto gate = std::make_shared<Gate>();
  // More blockers than the runtime has workers: the queue runs in order, so
  // nothing spawned after them starts before the gate opens.
  for (int i = 0; i < 8; ++i) {
    h.app->tasks().spawn([gate] {
      std::unique_lock lock(gate->mu);
      // The predicate re-checks open after every wake-up, so a spurious wake-up doesn't release a
      // blocker early.
      gate->cv.wait(lock, [&] { return gate->open; });
    });
  }

  InvokeProbe null_index;
  InvokeProbe negative_index;
  InvokeProbe always_on_top;
  // All three calls report handled. The two task commands have no answer yet because their
  // arguments are read only inside the blocked task.
  EXPECT_TRUE(dispatch_command(
      null_index.make(h.app, "place_prompter_on_monitor", Json{{"monitorIndex", nullptr}, {"fullscreen", true}})));
  EXPECT_TRUE(dispatch_command(
      negative_index.make(h.app, "place_prompter_on_monitor", wire(R"({"monitorIndex":-1,"fullscreen":false})"))));
  EXPECT_TRUE(dispatch_command(always_on_top.make(h.app, "set_prompter_always_on_top", wire(R"({"alwaysOnTop":1})"))));
  EXPECT_EQ(null_index.answers(), 0);
  EXPECT_EQ(negative_index.answers(), 0);
  // set_prompter_always_on_top reads its arguments inline, so its error is already answered before
  // dispatch returns.
  EXPECT_EQ(always_on_top.answers(), 1);

  {
    // open is set under the lock so a blocker can't check it between the check and its wait.
    // notify_all follows once the lock is released.
    std::lock_guard lock(gate->mu);
    gate->open = true;
  }
  gate->cv.notify_all();
  // value_or gives an empty response if no answer arrives, so the comparison fails instead of
  // throwing.
  EXPECT_EQ(error_text(null_index.wait().value_or(InvokeResponse{})),
            "invalid args `monitorIndex` for command `place_prompter_on_monitor`: invalid type: null, expected u64");
  EXPECT_EQ(error_text(negative_index.wait().value_or(InvokeResponse{})),
            "invalid args `monitorIndex` for command `place_prompter_on_monitor`: invalid value: integer `-1`, "
            "expected u64");
  // The answer arrives exactly once after the task runs.
  EXPECT_EQ(null_index.answers(), 1);
  EXPECT_TRUE(h.backend->ops().empty());
  EXPECT_TRUE(h.backend->built().empty());
}

// Both task commands answer null once done. The unknown key "x" is ignored. Only one window is
// built across the two calls.
TEST(Dispatcher, TaskCommandsAnswerNullWhenDone) {
  Harness h;
  h.backend->monitors = {monitor("A", 0, 0, 1920, 1080)};
  auto open = h.call("open_prompter_window");
  EXPECT_TRUE(open.ok);
  EXPECT_EQ(open.json, "null");
  auto place = h.call("place_prompter_on_monitor", Json{{"monitorIndex", 0}, {"fullscreen", false}, {"x", 1}});
  EXPECT_EQ(place.json, "null");
  EXPECT_EQ(h.backend->built().size(), 1u);
}

// ---- argument kinds, one request at a time

struct ArgCase {
  // One extraction case: the JSON payload text and the expected value or error reason.
  const char* what;
  const char* payload;   // JSON text
  std::string expected;  // the value as text, or the reason of the error
};

// Strips the fixed prefix for command `probe` and the given key. An error without that prefix is
// returned marked, so the mismatch shows the whole text.
std::string reason_of(const std::string& error, const std::string& key) {
  const std::string head = "invalid args `" + key + "` for command `probe`: ";
  return error.starts_with(head) ? error.substr(head.size()) : "<unexpected: " + error + ">";
}

// Absent, null and non-object payloads all give none. Every other value must be an integer within
// the i32 range: floats are refused by type even when whole, and out-of-range integers by value.
TEST(Arguments, OptionalI32) {
  // Payloads as the page's JSON text arrives: non-negative numbers are read
  // as unsigned, negative ones as signed, anything with a fraction or an
  // exponent as floating point.
  const std::vector<ArgCase> cases = {
      {"absent", R"({})", "none"},
      {"null", R"({"n":null})", "none"},
      {"lowest", R"({"n":-2147483648})", "-2147483648"},
      {"highest", R"({"n":2147483647})", "2147483647"},
      {"zero", R"({"n":0})", "0"},
      {"one past the highest", R"({"n":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {"one below the lowest", R"({"n":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {"largest unsigned", R"({"n":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i32"},
      {"whole float", R"({"n":3.0})", "invalid type: floating point `3.0`, expected i32"},
      {"float with an exponent", R"({"n":1e300})", "invalid type: floating point `1e300`, expected i32"},
      {"text", R"({"n":"3"})", "invalid type: string \"3\", expected i32"},
      {"boolean", R"({"n":false})", "invalid type: boolean `false`, expected i32"},
      {"array", R"({"n":[]})", "invalid type: sequence, expected i32"},
      {"object", R"({"n":{}})", "invalid type: map, expected i32"},
      {"not an object payload", R"([1])", "none"},
  };
  // One harness serves every case, with a fresh probe and invocation per case.
  Harness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InvokeProbe probe;
    auto invoke = probe.make(h.app, "probe", Json::parse(c.payload));
    // Each extractor takes the command name, the key and the invocation.
    auto got = extract_optional_i32_arg({"probe", "n", invoke});
    if (got) {
      // The success value is itself optional: empty prints "none", otherwise the number.
      EXPECT_EQ(got.value() ? std::to_string(*got.value()) : "none", c.expected);
    } else {
      EXPECT_EQ(reason_of(got.error(), "n"), c.expected);
    }
  }
  InvokeProbe probe;
  auto bytes_invoke = probe.make(h.app, "probe", Bytes{});
  auto from_bytes = extract_optional_i32_arg({"probe", "n", bytes_invoke});
  // A bytes payload fails even though an absent key would be accepted, since there are no keys to
  // look in.
  ASSERT_FALSE(from_bytes.ok()) << "bytes are refused even when the key could be absent";
  EXPECT_EQ(reason_of(from_bytes.error(), "n"),
            "command probe expected a value for key n but the IPC call used a bytes payload");
}

// Unlike the optional extractor, extract_usize_arg requires the key, and null is a type error
// rather than an absence.
TEST(Arguments, UnsignedIndex) {
  const std::vector<ArgCase> cases = {
      {"zero", R"({"i":0})", "0"},
      {"largest", R"({"i":18446744073709551615})", "18446744073709551615"},
      {"absent", R"({})", "command probe missing required key i"},
      {"null", R"({"i":null})", "invalid type: null, expected u64"},
      {"negative", R"({"i":-1})", "invalid value: integer `-1`, expected u64"},
      {"whole float", R"({"i":2.0})", "invalid type: floating point `2.0`, expected u64"},
      {"fraction", R"({"i":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {"text", R"({"i":"0"})", "invalid type: string \"0\", expected u64"},
  };
  Harness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InvokeProbe probe;
    auto invoke = probe.make(h.app, "probe", Json::parse(c.payload));
    auto got = extract_usize_arg({"probe", "i", invoke});
    // Either the number or the stripped reason is compared, so one column covers both outcomes.
    EXPECT_EQ(got ? std::to_string(got.value()) : reason_of(got.error(), "i"), c.expected);
  }
}

TEST(Arguments, FoundValuesAreDescribedAsThePageSentThem) {
  EXPECT_EQ(describe_found(Json(true)), "boolean `true`");
  EXPECT_EQ(describe_found(Json(-7)), "integer `-7`");
  EXPECT_EQ(describe_found(Json(0.1)), "floating point `0.1`");
  EXPECT_EQ(describe_found(Json(-0.0)), "floating point `-0.0`");
  EXPECT_EQ(describe_found(Json("a\\b\"c\td\re\x01"
                                "f\x7f\xc2\x85g\xc3\xa9")),
            "string \"a\\\\b\\\"c\\td\\re\\u{1}f\\u{7f}\\u{85}g\xc3\xa9\"");
  EXPECT_EQ(describe_found(Json(std::string("\0", 1))), "string \"\\0\"");
  EXPECT_EQ(describe_found(Json::array({1})), "sequence");
  EXPECT_EQ(describe_found(Json::object({{"a", 1}})), "map");
}

// extract_json_arg returns a present null as a null value. extract_string_arg refuses a number,
// and a missing key gives the missing-required-key reason.
TEST(Arguments, JsonValueKeepsNullAndText) {
  Harness h;
  InvokeProbe probe;
  auto invoke = probe.make(h.app, "probe", Json{{"v", nullptr}, {"s", "tx"}, {"n", 1}});
  auto v = extract_json_arg({"probe", "v", invoke});
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v.value().is_null());
  auto s = extract_string_arg({"probe", "s", invoke});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value(), "tx");
  auto n = extract_string_arg({"probe", "n", invoke});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(reason_of(n.error(), "n"), "invalid type: integer `1`, expected a string");
  auto missing = extract_json_arg({"probe", "w", invoke});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(reason_of(missing.error(), "w"), "command probe missing required key w");
}

}  // namespace
}  // namespace corvella_lib::testing

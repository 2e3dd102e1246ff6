/*
 * Checks how the prompter window is opened, placed on a chosen monitor and kept on top. It drives
 * the library functions against the harness's window backend double and reads back the operations
 * the double records. The fixture sets up three monitors with the middle one as primary and
 * listens for both sync events, so each test can also see whether a placement or an open pushed
 * the shared state. place() wraps place_prompter_on_monitor with a settle pause that records when
 * it ran. placement_ops() gives the exact operation list expected for a window built from scratch,
 * and the failure cases check that an error stops the pipeline where it happened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "lib/prompter_window.hpp"

namespace corvella_lib::testing {
namespace {

// The placement pipeline as the double records it, for a window that had to
// be built first.
std::vector<WindowOp> placement_ops(const std::string& position, const std::string& size, bool fullscreen) {
  // Two rounds of set_position and set_size follow the build, and the settle pause sits between
  // them, after the seventh operation: build, set_fullscreen, unminimize, show, set_decorations,
  // set_position, set_size.
  std::vector<WindowOp> ops = {
      {"prompter", "build", "index.html"},      {"prompter", "set_fullscreen", "false"},
      {"prompter", "unminimize", ""},           {"prompter", "show", ""},
      {"prompter", "set_decorations", "false"}, {"prompter", "set_position", position},
      {"prompter", "set_size", size},           {"prompter", "set_position", position},
      {"prompter", "set_size", size},
  };
  // A fullscreen placement records one more set_fullscreen call after the second round and before
  // the window is raised; the windowed list lacks it.
  if (fullscreen) ops.push_back({"prompter", "set_fullscreen", "false"});
  // Both variants end by putting the window on top and then focusing it, so these two operations
  // always close the list.
  ops.push_back({"prompter", "set_always_on_top", "true"});
  ops.push_back({"prompter", "set_focus", ""});
  return ops;
}

class PrompterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // LEFT sits left of and above MAIN, so index 0 places the window at the negative origin
    // -1280,-100; SIDE is narrower and shorter than MAIN.
    h.backend->monitors = {monitor("LEFT", -1280, -100, 1280, 1024), monitor("MAIN", 0, 0, 1920, 1080),
                           monitor("SIDE", 1920, 0, 1280, 720)};
    h.backend->primary = monitor("MAIN", 0, 0, 1920, 1080);
    // The control window listens for state requests and the prompter listens for state, so
    // payloads() shows which of the two a push chose.
    h.listen("cv-sync-request", EventTarget::any(), "main");
    h.listen("cv-sync", EventTarget::any(), "prompter");
  }

  // A placement with a settle pause that notes how many operations were
  // sent before it.
  corvella::platform::Status place(uint64_t index, bool fullscreen) {
    // Cleared on each call so a test's assertions see only the pauses of its latest placement.
    settle_after_ops.clear();
    settle_asked.clear();
    // The first pause is the settle step: instead of sleeping, it records how many operations the
    // backend has seen so far and the duration asked. The second is the burst gate's sleeper,
    // which holds any resync burst until a test releases it.
    WindowCommandPauses pauses{[this](std::chrono::milliseconds d) {
                                 settle_after_ops.push_back(h.backend->ops().size());
                                 settle_asked.push_back(d);
                               },
                               h.burst_gate.sleeper()};
    return place_prompter_on_monitor(h.app, h.cache(), index, fullscreen, pauses);
  }

  Harness h;
  // Operation count at each settle pause, in call order.
  std::vector<std::size_t> settle_after_ops;
  // Durations asked for those pauses, parallel to settle_after_ops.
  std::vector<std::chrono::milliseconds> settle_asked;
};

TEST_F(PrompterWindow, PlacementOrderWithAndWithoutFullscreen) {
  for (const bool fullscreen : {true, false}) {
    SCOPED_TRACE(fullscreen ? "fullscreen" : "windowed");
    // Closing the window each round forces a fresh build, so both rounds start with the build
    // operation.
    h.backend->close_window("prompter");
    h.backend->clear_records();
    ASSERT_TRUE(place(0, fullscreen).ok());
    // Index 0 is LEFT, so the window takes that monitor's exact origin and size: 1280x1024 at
    // -1280,-100.
    EXPECT_EQ(h.backend->ops(), placement_ops("-1280,-100", "1280x1024", fullscreen));
    // The settle pause sits between the two rounds of moving and sizing.
    EXPECT_EQ(settle_after_ops, (std::vector<std::size_t>{7}));
    // Exactly one settle pause of 160 ms is asked per placement, in both modes.
    EXPECT_EQ(settle_asked, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(160)}));
    // The state push ran: nothing cached yet, so the control window is asked.
    EXPECT_EQ(h.payloads("cv-sync-request"), (std::vector<std::string>{"null"}));
  }
}

TEST_F(PrompterWindow, TargetChoiceAndMinimumSize) {
  // Each case gives the monitor list, the primary's name and the requested index, with the origin
  // and size that both rounds must use.
  struct Case {
    const char* what;
    std::vector<MonitorRecord> monitors;
    std::optional<std::string> primary;
    uint64_t index;
    std::string position;
    std::string size;
  };
  // Indexes 3 and 9 lie past the end of their lists. That falls back to the first monitor that is
  // not primary, or to the first entry when every monitor is primary (both entries named A count).
  // The last three cases show a floor of 800x480 applied per axis: 640x400 becomes 800x480 and
  // 700x900 becomes 800x900, while the origin stays as given.
  const std::vector<Case> cases = {
      {"explicit primary wins", h.backend->monitors, "MAIN", 1, "0,0", "1920x1080"},
      {"beyond the list: first non-primary", h.backend->monitors, "MAIN", 3, "-1280,-100", "1280x1024"},
      {"beyond the list, only the primary", {monitor("MAIN", 0, 0, 1920, 1080)}, "MAIN", 9, "0,0", "1920x1080"},
      {"beyond the list, all primary",
       {monitor("A", 5, 5, 1000, 1000), monitor("A", 9, 9, 1000, 1000)},
       "A",
       2,
       "5,5",
       "1000x1000"},
      {"small display", {monitor("S", 100, 50, 640, 400)}, "S", 0, "100,50", "800x480"},
      {"narrow tall display", {monitor("T", 0, 0, 700, 900)}, "T", 0, "0,0", "800x900"},
      {"exactly the minimum", {monitor("M", 0, 0, 800, 600)}, "M", 0, "0,0", "800x600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.backend->monitors = c.monitors;
    // The primary record gets a 1x1 geometry at 0,0, yet the cases still expect MAIN, A and so on
    // to be treated as primary, so they rely on the primary being recognised by name.
    h.backend->primary = monitor(c.primary, 0, 0, 1, 1);
    h.backend->clear_records();
    ASSERT_TRUE(place(c.index, false).ok());
    std::vector<std::string> positions, sizes;
    // Only moves and sizes are kept. The two rounds must agree, so each list holds the same value
    // twice.
    for (const auto& op : h.backend->ops()) {
      if (op.op == "set_position") positions.push_back(op.arg);
      if (op.op == "set_size") sizes.push_back(op.arg);
    }
    EXPECT_EQ(positions, (std::vector<std::string>{c.position, c.position}));
    EXPECT_EQ(sizes, (std::vector<std::string>{c.size, c.size}));
  }
}

TEST_F(PrompterWindow, PlacementFailures) {
  {
    SCOPED_TRACE("empty monitor list");
    // With no monitors the placement fails before building anything.
    h.backend->monitors.clear();
    auto placed = place(0, true);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error(), "No monitors available");
    EXPECT_TRUE(h.backend->ops().empty());
  }
  {
    SCOPED_TRACE("the monitor list fails");
    // The backend's error text is passed through unchanged as the placement's error.
    h.backend->monitors_error = "display server gone";
    auto placed = place(0, true);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error(), "display server gone");
    h.backend->monitors_error.reset();
    // Later blocks run against this single monitor, so their expected position is 0,0 and their
    // size 1920x1080.
    h.backend->monitors = {monitor("MAIN", 0, 0, 1920, 1080)};
  }
  {
    SCOPED_TRACE("the window can't be built");
    // A build that fails is not recorded, so the operation list stays empty.
    h.backend->build_error = "no display";
    auto placed = place(0, true);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error(), "no display");
    EXPECT_TRUE(h.backend->ops().empty());
    h.backend->build_error.reset();
  }
  {
    SCOPED_TRACE("built, but not found again");
    // The build succeeds but the window can't be looked up afterwards; the build stays recorded
    // and the failed lookup has its own message.
    h.backend->build_registers_window = false;
    auto placed = place(0, true);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error(), "Failed to create prompter window");
    EXPECT_EQ(h.backend->ops(), (std::vector<WindowOp>{{"prompter", "build", "index.html"}}));
    h.backend->build_registers_window = true;
  }
  // None of the four failures above may reach the sync events.
  EXPECT_TRUE(h.backend->deliveries().empty()) << "a failed placement pushed the state";
  {
    SCOPED_TRACE("set_position fails: nothing after it, no settle, no push");
    h.backend->clear_records();
    // The window is still unregistered from the block above, so this placement builds again. The
    // sixth operation is the first set_position (build, set_fullscreen, unminimize, show,
    // set_decorations, set_position), and nothing is sent after it.
    h.backend->op_errors["set_position"] = "window message lost";
    auto placed = place(0, false);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error(), "window message lost");
    auto ops = h.backend->ops();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back(), (WindowOp{"prompter", "set_position", "0,0"}));
    EXPECT_EQ(ops.size(), 6u);
    EXPECT_TRUE(settle_after_ops.empty());
    EXPECT_TRUE(h.backend->deliveries().empty());
    h.backend->op_errors.clear();
  }
  {
    SCOPED_TRACE("ignored failures don't stop the placement");
    // Errors on the listed operations are swallowed. set_position and set_size are not in the list
    // and succeed, so the full fullscreen pipeline is still recorded.
    h.backend->close_window("prompter");
    h.backend->clear_records();
    for (const char* op :
         {"set_fullscreen", "unminimize", "show", "set_decorations", "set_always_on_top", "set_focus"}) {
      h.backend->op_errors[op] = "ignored";
    }
    EXPECT_TRUE(place(0, true).ok());
    EXPECT_EQ(h.backend->ops(), placement_ops("0,0", "1920x1080", true));
    h.backend->op_errors.clear();
  }
  // Records were cleared before the last block, so this counts only the successful placement's
  // push, which asked the control window because no state is cached.
  EXPECT_EQ(h.payloads("cv-sync-request").size(), 1u);
}

TEST_F(PrompterWindow, CreatedWithItsOwnAttributes) {
  // sleep_for_real is the settle pause here. A newly built window is shown with its build
  // attributes and gets no placement operations.
  ASSERT_TRUE(open_prompter_window(h.app, h.cache(), {sleep_for_real, h.burst_gate.sleeper()}).ok());
  const auto built = h.backend->built();
  ASSERT_EQ(built.size(), 1u);
  const auto& a = built[0];
  EXPECT_EQ(a.label, "prompter");
  EXPECT_EQ(a.url, "index.html");
  EXPECT_EQ(a.title, "Corvella \xE2\x80\x94 Prompter");
  // A fresh prompter is built at 1024x600, undecorated and on top.
  EXPECT_EQ(a.width, 1024);
  EXPECT_EQ(a.height, 600);
  EXPECT_TRUE(a.visible);
  EXPECT_FALSE(a.decorations);
  EXPECT_TRUE(a.always_on_top);
  EXPECT_FALSE(a.always_on_bottom);
  // Closing it leaves the program running, a drop on it imports nothing, and
  // a WebDriver session is handed the control window instead.
  EXPECT_FALSE(a.closing_quits || a.takes_file_drops || a.automation_target);
  // Only the build is recorded: opening a new window runs none of the restore or placement steps.
  EXPECT_EQ(h.backend->ops(), (std::vector<WindowOp>{{"prompter", "build", "index.html"}}));
}

TEST_F(PrompterWindow, OpenRestoresAnExistingWindowAndPushesTheState) {
  // Storing a state first means the push sends that state instead of asking the control window.
  broadcast_sync(h.app, h.cache(), Json{{"script", "s"}});
  h.backend->add_window("prompter");
  h.backend->clear_records();
  // A failed unminimize is ignored, and show and focus still follow.
  h.backend->op_errors["unminimize"] = "ignored";
  ASSERT_TRUE(open_prompter_window(h.app, h.cache(), {sleep_for_real, h.burst_gate.sleeper()}).ok());
  EXPECT_EQ(
      h.backend->ops(),
      (std::vector<WindowOp>{{"prompter", "unminimize", ""}, {"prompter", "show", ""}, {"prompter", "set_focus", ""}}));
  // One push reaches the prompter's any-target listener twice, so the stored state appears two
  // times.
  EXPECT_EQ(h.payloads("cv-sync"), (std::vector<std::string>{R"({"script":"s"})", R"({"script":"s"})"}));
  EXPECT_TRUE(h.payloads("cv-sync-request").empty());
}

TEST_F(PrompterWindow, FailedCreationSendsNoState) {
  h.backend->build_error = "cannot build";
  auto opened = open_prompter_window(h.app, h.cache(), {sleep_for_real, h.burst_gate.sleeper()});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "cannot build");
  EXPECT_TRUE(h.backend->deliveries().empty());
  // No resync burst was started, since the gate's sleeper was never asked.
  EXPECT_EQ(h.burst_gate.asked_count(), 0u);
}

TEST_F(PrompterWindow, AlwaysOnTop) {
  {
    SCOPED_TRACE("no window: nothing happens and nothing is created");
    // Without a prompter window the call succeeds and records nothing, so it never builds one.
    EXPECT_TRUE(set_prompter_always_on_top(h.app, false).ok());
    EXPECT_TRUE(h.backend->ops().empty());
  }
  h.backend->add_window("prompter");
  EXPECT_TRUE(set_prompter_always_on_top(h.app, false).ok());
  // The second call's backend error is returned as is, and both calls are still recorded.
  h.backend->op_errors["set_always_on_top"] = "message lost";
  auto failed = set_prompter_always_on_top(h.app, true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "message lost");
  EXPECT_EQ(h.backend->ops(), (std::vector<WindowOp>{{"prompter", "set_always_on_top", "false"},
                                                     {"prompter", "set_always_on_top", "true"}}));
  // A placement turns it on again, whatever the page asked before.
  h.backend->op_errors.clear();
  h.backend->clear_records();
  // Index 1 is MAIN. The placement sets on-top to true exactly once, even after the page turned it
  // off.
  ASSERT_TRUE(place(1, false).ok());
  auto ops = h.backend->ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), WindowOp{"prompter", "set_always_on_top", "true"}), 1);
}

}  // namespace
}  // namespace corvella_lib::testing

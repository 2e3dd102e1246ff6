/*
 * Checks how platform monitor records become monitor entries, how those entries are written as
 * JSON, and how list_monitors queries the fake backend through a Harness. Records are built with
 * the harness's monitor helper, whose work area sits 40 pixels below the full rectangle. The tests
 * can therefore tell which rectangle an entry copies. The pure functions are tested on their own
 * first; then list_monitors and the get_monitors command are run against backend records and
 * injected errors.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "lib/monitors.hpp"

namespace corvella_lib::testing {
namespace {

// Keeps only the isPrimary flags, in entry order, so a case can check the primary rule without
// building whole entries.
std::vector<bool> primaries(const std::vector<MonitorEntry>& entries) {
  std::vector<bool> out;
  for (const auto& e : entries) out.push_back(e.isPrimary);
  return out;
}

// One case gives one record per name in names, passes primary_name as the primary's name, and
// expects one flag per record.
struct PrimaryCase {
  const char* what;
  std::vector<std::optional<std::string>> names;
  std::optional<std::string> primary_name;
  std::vector<bool> expected;
};

TEST(CollectMonitorEntries, PrimaryRule) {
  const std::vector<PrimaryCase> cases = {
      {"record named as the primary", {"B", "A"}, "A", {false, true}},
      {"names differing in case are different", {"a", "A"}, "A", {false, true}},
      {"two records with the primary's name", {"A", "B", "A"}, "A", {true, false, true}},
      {"primary name that no record carries", {"B", "C"}, "A", {false, false}},
      {"unnamed record never matches, even its generated name", {std::nullopt, "A"}, "Display 1", {false, false}},
      {"no primary name: the first entry, even unnamed", {std::nullopt, "A", "B"}, std::nullopt, {true, false, false}},
      {"empty name matches an empty primary name", {"X", ""}, "", {false, true}},
      {"empty name without a primary name: position rule", {"", "X"}, std::nullopt, {true, false}},
      {"no records", {}, std::nullopt, {}},
  };
  // From these cases, a name matches only if it is exactly equal, case included, and every record
  // carrying it is marked. An unnamed record never matches. Only when there is no primary name is
  // the first entry marked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MonitorRecord> records;
    // All records share one rectangle, so only names and the primary name decide the flags.
    for (const auto& name : c.names) records.push_back(monitor(name, 0, 0, 100, 100));
    EXPECT_EQ(primaries(collect_monitor_entries(std::move(records), c.primary_name)), c.expected);
  }
}

// Positions and sizes match the full rectangle and not the work area. An unnamed record gets the
// name "Display N" with N one above its index: index 1 gives "Display 2" and index 3 gives
// "Display 4". An empty name stays empty.
TEST(CollectMonitorEntries, FieldsComeFromTheFullRectangle) {
  auto entries =
      collect_monitor_entries({monitor("DP-2", -2560, -1440, 2560, 1440, 2.0), monitor(std::nullopt, 0, 0, 1920, 1080),
                               monitor("", 1920, 0, 1280, 720), monitor(std::nullopt, 3200, 0, 800, 600)},
                              "DP-2");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (MonitorEntry{0, "DP-2", -2560, -1440, 2560, 1440, true, 2.0}));
  EXPECT_EQ(entries[1], (MonitorEntry{1, "Display 2", 0, 0, 1920, 1080, false, 1.0}));
  EXPECT_EQ(entries[2], (MonitorEntry{2, "", 1920, 0, 1280, 720, false, 1.0}));
  EXPECT_EQ(entries[3], (MonitorEntry{3, "Display 4", 3200, 0, 800, 600, false, 1.0}));
}

// The quotes in the name are escaped, the largest uint32_t width 4294967295 is written in full,
// and a scale of 1.0 keeps its ".0".
TEST(SerializeMonitorEntry, ListIsWrittenMemberByMemberInDeclaredOrder) {
  auto entries = collect_monitor_entries(
      {monitor("HDMI \"1\"", -1920, -200, 1920, 1080, 1.5), monitor(std::nullopt, 0, 0, 4294967295u, 2160, 1.0)},
      "HDMI \"1\"");
  std::string out;
  serialize_monitor_list(out, entries);
  EXPECT_EQ(out, R"([{"index":0,"name":"HDMI \"1\"","x":-1920,"y":-200,"width":1920,"height":1080,"isPrimary":true,)"
                 R"("scaleFactor":1.5},)"
                 R"({"index":1,"name":"Display 2","x":0,"y":0,"width":4294967295,"height":2160,"isPrimary":false,)"
                 R"("scaleFactor":1.0}])");

  std::string empty;
  serialize_monitor_list(empty, {});
  EXPECT_EQ(empty, "[]");
}

// An infinite scale factor is written as JSON null, and every other member is still written.
TEST(SerializeMonitorEntry, NonFiniteScaleIsNull) {
  std::string out;
  serialize_monitor_entry(out, MonitorEntry{7, "x", 0, 0, 1, 1, false, std::numeric_limits<double>::infinity()});
  EXPECT_EQ(out, R"({"index":7,"name":"x","x":0,"y":0,"width":1,"height":1,"isPrimary":false,"scaleFactor":null})");
}

// The monitor list is asked for first and the primary second. A list failure returns before the
// primary is queried. A primary failure is returned even when the list succeeded or was empty.
TEST(ListMonitors, AsksThePlatformInOrderAndPassesItsErrorsOn) {
  {
    SCOPED_TRACE("the list fails: the primary is not asked");
    Harness h;
    h.backend->monitors_error = "cannot enumerate";
    auto got = list_monitors(h.app);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "cannot enumerate");
    EXPECT_EQ(h.backend->primary_queries(), 0);
  }
  {
    SCOPED_TRACE("empty list: the primary is still asked, and its failure wins");
    Harness h;
    h.backend->primary_error = "no primary";
    auto got = list_monitors(h.app);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "no primary");
    EXPECT_EQ(h.backend->primary_queries(), 1);
  }
  {
    SCOPED_TRACE("the primary fails after the list: the list is dropped");
    Harness h;
    h.backend->monitors = {monitor("A", 0, 0, 10, 10)};
    h.backend->primary_error = "no primary";
    // Through the command channel the same failure comes back as a rejected answer whose error is
    // the JSON string.
    EXPECT_EQ(error_text(h.call("get_monitors")), "no primary");
  }
  {
    SCOPED_TRACE("empty list answers an empty array");
    Harness h;
    EXPECT_EQ(h.call("get_monitors").json, "[]");
    EXPECT_EQ(h.backend->primary_queries(), 1);
  }
  {
    // The primary's rectangle equals B's, yet the nameless primary falls back to the first entry.
    // Matching never looks at position.
    SCOPED_TRACE("a primary without a name falls back to the first entry");
    Harness h;
    h.backend->monitors = {monitor(std::nullopt, 0, 0, 10, 10), monitor("B", 10, 0, 10, 10)};
    h.backend->primary = monitor(std::nullopt, 10, 0, 10, 10);
    auto got = list_monitors(h.app);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(primaries(got.value()), (std::vector<bool>{true, false}));
  }
  {
    SCOPED_TRACE("the primary is matched by name, not by position");
    Harness h;
    h.backend->monitors = {monitor("A", 0, 0, 10, 10), monitor("B", 10, 0, 10, 10)};
    h.backend->primary = monitor("B", 0, 0, 10, 10);
    auto got = list_monitors(h.app);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(primaries(got.value()), (std::vector<bool>{false, true}));
  }
}

}  // namespace
}  // namespace corvella_lib::testing

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/geometry.hpp"
#include "platform/result.hpp"

namespace corvella_lib {

// One display as the page sees it. Members are written in this order.
struct MonitorEntry {
  uint64_t index = 0;
  std::string name;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool isPrimary = false;    // NOLINT: the page's own name
  double scaleFactor = 1.0;  // NOLINT

  friend bool operator==(const MonitorEntry&, const MonitorEntry&) = default;
};

// Asks the platform afresh on every call; the primary display is asked even
// when the list is empty, and its failure drops the list.
corvella::platform::Result<std::vector<MonitorEntry>> list_monitors(const corvella::platform::AppHandle& app);

// One entry per record, in the platform's order. No platform call.
std::vector<MonitorEntry> collect_monitor_entries(std::vector<corvella::platform::MonitorRecord> records,
                                                  std::optional<std::string> primary_name);

void serialize_monitor_entry(std::string& out, const MonitorEntry& entry);
void serialize_monitor_list(std::string& out, const std::vector<MonitorEntry>& entries);

}  // namespace corvella_lib

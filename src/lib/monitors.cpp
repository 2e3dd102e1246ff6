/*
 * Lists displays for the page. list_monitors asks the backend for all displays and then for the
 * primary one. collect_monitor_entries turns the records into entries carrying an index, a name
 * and a primary flag. The serializers write the entries as a compact JSON array of objects,
 * members in the struct's order.
 */
#include "lib/monitors.hpp"

#include <utility>

#include "json/compact_writer.hpp"

namespace corvella_lib {

using corvella::platform::Error;
using corvella::platform::MonitorRecord;
using corvella::platform::Result;

Result<std::vector<MonitorEntry>> list_monitors(const corvella::platform::AppHandle& app) {
  auto available = app->backend().available_monitors();
  // Either query failing rejects the whole list.
  if (!available) return Error{available.error()};
  auto primary = app->backend().primary_monitor();
  if (!primary) return Error{primary.error()};
  std::optional<std::string> primary_name;
  // No primary display, or one without a name, leaves primary_name empty, and the first entry then
  // counts as primary.
  if (primary.value() && primary.value()->name) primary_name = *primary.value()->name;
  return collect_monitor_entries(std::move(available).value(), std::move(primary_name));
}

std::vector<MonitorEntry> collect_monitor_entries(std::vector<MonitorRecord> records,
                                                  std::optional<std::string> primary_name) {
  std::vector<MonitorEntry> entries;
  entries.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    MonitorRecord& record = records[i];
    MonitorEntry entry;
    entry.index = i;
    // The generated name is for the page only: it never makes a display primary.
    if (primary_name) {
      // Matched by name alone: two displays named like the primary are both marked primary, and
      // unnamed ones never are.
      entry.isPrimary = record.name && *record.name == *primary_name;
    } else {
      // With no primary name, index 0 is primary; an empty list has no primary at all.
      entry.isPrimary = i == 0;
    }
    // Generated names count from 1, so an unnamed display at index 0 is "Display 1".
    entry.name = record.name ? std::move(*record.name) : "Display " + std::to_string(i + 1);
    entry.x = record.position.x;
    entry.y = record.position.y;
    entry.width = record.size.width;
    entry.height = record.size.height;
    entry.scaleFactor = record.scale_factor;
    entries.push_back(std::move(entry));
  }
  return entries;
}

void serialize_monitor_entry(std::string& out, const MonitorEntry& entry) {
  corvella::json::ObjectWriter writer(out);
  writer.member("index", entry.index)
      .member_string("name", entry.name)
      .member("x", entry.x)
      .member("y", entry.y)
      .member("width", entry.width)
      .member("height", entry.height)
      .member("isPrimary", entry.isPrimary)
      .member("scaleFactor", entry.scaleFactor);
  writer.finish();
}

// An empty list gives "[]".
void serialize_monitor_list(std::string& out, const std::vector<MonitorEntry>& entries) {
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    serialize_monitor_entry(out, entries[i]);
  }
  out += ']';
}

}  // namespace corvella_lib

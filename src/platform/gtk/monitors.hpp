#pragma once

#include <optional>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/result.hpp"

namespace corvella::platform::gtk {

// The display's monitors in physical pixels. Main thread.
Result<std::vector<MonitorRecord>> monitor_records();
Result<std::optional<MonitorRecord>> primary_monitor_record();

}  // namespace corvella::platform::gtk

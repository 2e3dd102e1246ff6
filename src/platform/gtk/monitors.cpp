/*
 * Builds monitor records for the default display from GDK, turning each monitor's geometry and
 * work area from logical into physical pixels by its integer scale factor. Both queries fail when
 * there is no display, and a missing primary monitor gives an empty optional rather than an error.
 */
#include "platform/gtk/monitors.hpp"

#include <gtk/gtk.h>

namespace corvella::platform::gtk {
namespace {

MonitorRecord record_of(GdkMonitor* monitor) {
  MonitorRecord r;
  const char* model = gdk_monitor_get_model(monitor);
  // Without a model the name keeps its default value.
  if (model) r.name = std::string(model);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  // At scale 2, a monitor at logical (1920, 0) sized 1920 x 1080 becomes (3840, 0) sized 3840 x
  // 2160.
  r.position = {g.x * scale, g.y * scale};
  r.size = {static_cast<uint32_t>(g.width * scale), static_cast<uint32_t>(g.height * scale)};
  GdkRectangle w;
  gdk_monitor_get_workarea(monitor, &w);
  r.work_area.position = {w.x * scale, w.y * scale};
  r.work_area.size = {static_cast<uint32_t>(w.width * scale), static_cast<uint32_t>(w.height * scale)};
  r.scale_factor = static_cast<double>(scale);
  return r;
}

}  // namespace

Result<std::vector<MonitorRecord>> monitor_records() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return Error{"no display"};
  std::vector<MonitorRecord> out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) out.push_back(record_of(gdk_display_get_monitor(display, i)));
  return out;
}

Result<std::optional<MonitorRecord>> primary_monitor_record() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return Error{"no display"};
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (!primary) return std::optional<MonitorRecord>();
  return std::optional<MonitorRecord>(record_of(primary));
}

}  // namespace corvella::platform::gtk

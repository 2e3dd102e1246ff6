#include "lib/prompter_window.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "lib/monitors.hpp"

namespace corvella_lib {

using corvella::platform::AppHandle;
using corvella::platform::Error;
using corvella::platform::PhysicalPosition;
using corvella::platform::PhysicalSize;
using corvella::platform::Status;
using corvella::platform::WindowAttributes;

WindowAttributes prompter_window_attributes() {
  WindowAttributes attributes;
  // The page takes the prompter role from this label alone.
  attributes.label = std::string(PROMPTER_LABEL);
  attributes.url = "index.html";
  attributes.title = "Corvella \u2014 Prompter";
  attributes.width = 1024;
  attributes.height = 600;
  attributes.visible = true;
  attributes.decorations = false;
  attributes.always_on_top = true;
  attributes.always_on_bottom = false;
  return attributes;
}

Status create_prompter_window(const AppHandle& app) {
  auto built = app->build_window(prompter_window_attributes());
  if (!built) return Error{built.error()};
  return corvella::platform::ok_status();
}

Status open_prompter_window(const AppHandle& app, SyncCache& cache, const WindowCommandPauses& pauses) {
  if (auto window = app->get_window(std::string(PROMPTER_LABEL))) {
    // Brought back as it is: an operator may have moved it on purpose.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
  } else {
    auto created = create_prompter_window(app);
    if (!created) return created;
  }
  push_sync_state(app, cache, pauses.burst);
  return corvella::platform::ok_status();
}

Status place_prompter_on_monitor(const AppHandle& app, SyncCache& cache, uint64_t monitor_index, bool fullscreen,
                                 const WindowCommandPauses& pauses) {
  auto listed = list_monitors(app);
  if (!listed) return Error{listed.error()};
  const auto& monitors = listed.value();
  if (monitors.empty()) return Error{"No monitors available"};

  // An explicit position wins; otherwise the prompter goes where the control
  // window most likely isn't.
  const MonitorEntry* target = nullptr;
  if (monitor_index < monitors.size()) {
    target = &monitors[monitor_index];
  } else {
    auto secondary = std::find_if(monitors.begin(), monitors.end(), [](const MonitorEntry& m) { return !m.isPrimary; });
    target = secondary != monitors.end() ? &*secondary : &monitors.front();
  }

  const std::string label(PROMPTER_LABEL);
  if (!app->get_window(label)) {
    auto created = create_prompter_window(app);
    if (!created) return created;
  }
  auto window = app->get_window(label);
  if (!window) return Error{"Failed to create prompter window"};

  // Full-screen is only ever switched off: the platform's full-screen mode
  // picks its own display, and a borderless window sized to the display
  // covers it just as well.
  (void)window->set_fullscreen(false);
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_decorations(false);

  const PhysicalPosition position{target->x, target->y};
  const PhysicalSize size{std::max(target->width, PLACEMENT_MIN_WIDTH), std::max(target->height, PLACEMENT_MIN_HEIGHT)};
  auto move_and_size = [&]() -> Status {
    if (auto moved = window->set_position(position); !moved) return moved;
    return window->set_size(size);
  };

  if (auto placed = move_and_size(); !placed) return placed;
  // Some window managers apply a fresh undecorated window's first geometry
  // late and overwrite it; the second round lands after they settled.
  pauses.settle(std::chrono::milliseconds(PLACEMENT_SETTLE_MS));
  if (auto placed = move_and_size(); !placed) return placed;

  if (fullscreen) (void)window->set_fullscreen(false);
  (void)window->set_always_on_top(true);
  (void)window->set_focus();

  push_sync_state(app, cache, pauses.burst);
  return corvella::platform::ok_status();
}

Status set_prompter_always_on_top(const AppHandle& app, bool always_on_top) {
  auto window = app->get_window(std::string(PROMPTER_LABEL));
  if (!window) return corvella::platform::ok_status();
  return window->set_always_on_top(always_on_top);
}

}  // namespace corvella_lib

#pragma once

#include <cstdint>

#include "lib/sync_relay.hpp"
#include "platform/app.hpp"
#include "platform/result.hpp"
#include "platform/window.hpp"

namespace corvella_lib {

// The smallest window a placement gives, even on a smaller display.
inline constexpr uint32_t PLACEMENT_MIN_WIDTH = 800;
inline constexpr uint32_t PLACEMENT_MIN_HEIGHT = 480;
// The pause between the two rounds of moving and sizing a placed window.
inline constexpr uint32_t PLACEMENT_SETTLE_MS = 160;

// The blocking waits of the window commands: the settle pause of a placement
// and the pauses of the re-sync burst that both commands start.
struct WindowCommandPauses {
  Sleeper settle = sleep_for_real;
  Sleeper burst = sleep_for_real;
};

corvella::platform::WindowAttributes prompter_window_attributes();

// Builds the prompter window; the handle is not kept, later steps look the
// window up by its label.
corvella::platform::Status create_prompter_window(const corvella::platform::AppHandle& app);

corvella::platform::Status open_prompter_window(const corvella::platform::AppHandle& app, SyncCache& cache,
                                                const WindowCommandPauses& pauses = {});

corvella::platform::Status place_prompter_on_monitor(const corvella::platform::AppHandle& app, SyncCache& cache,
                                                     uint64_t monitor_index, bool fullscreen,
                                                     const WindowCommandPauses& pauses = {});

corvella::platform::Status set_prompter_always_on_top(const corvella::platform::AppHandle& app, bool always_on_top);

}  // namespace corvella_lib

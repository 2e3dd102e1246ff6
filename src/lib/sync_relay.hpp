#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"

namespace corvella_lib {

// The last state the control window broadcast, or nothing before the first
// broadcast. The lock is held for a copy or a swap only, except across the
// emits of push_sync_state and of each burst pass, so that a state sent under
// it can't be overtaken by an older one.
struct SyncCache {
  static constexpr std::string_view kTypeName = "corvella_lib::SyncCache";

  std::mutex mutex;
  std::optional<nlohmann::json> value;
};

// The pauses before each pass of a re-sync burst, slept one after the other.
inline constexpr std::array<uint32_t, 4> RESYNC_DELAYS_MS = {150, 400, 900, 1600};

inline constexpr std::string_view SYNC_EVENT = "cv-sync";
inline constexpr std::string_view SYNC_REQUEST_EVENT = "cv-sync-request";
inline constexpr std::string_view PROMPTER_LABEL = "prompter";

// Blocks the calling thread; tests hand in one that doesn't really wait.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
void sleep_for_real(std::chrono::milliseconds duration);

// "cv-sync" to every window, then once more to the prompter window; delivery
// errors are dropped.
void emit_sync_state(const corvella::platform::AppHandle& app, const nlohmann::json& state);

void broadcast_sync(const corvella::platform::AppHandle& app, SyncCache& cache, const nlohmann::json& state);

// A copy of the stored state; a stored null and "nothing yet" both read null.
nlohmann::json get_sync_state(SyncCache& cache);

// Sends the stored state (or asks the control window for one) and starts a
// detached re-sync burst. A thread that can't start is fatal.
void push_sync_state(const corvella::platform::AppHandle& app, SyncCache& cache, Sleeper sleep = sleep_for_real);

// The body of one burst: four passes, each after its pause, whatever the
// emits do.
void resync_burst_thread(corvella::platform::AppHandle app, const Sleeper& sleep = sleep_for_real);

}  // namespace corvella_lib

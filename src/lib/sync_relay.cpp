#include "lib/sync_relay.hpp"

#include <string>
#include <thread>
#include <utility>

#include "platform/fatal.hpp"

namespace corvella_lib {

using corvella::platform::AppHandle;

void sleep_for_real(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void emit_sync_state(const AppHandle& app, const nlohmann::json& state) {
  // The second emit also reaches listeners registered for any target; the
  // prompter page expects each state twice and shows the same value again.
  (void)app->emit(SYNC_EVENT, state);
  (void)app->emit_to(PROMPTER_LABEL, SYNC_EVENT, state);
}

void broadcast_sync(const AppHandle& app, SyncCache& cache, const nlohmann::json& state) {
  nlohmann::json copy = state;
  {
    std::lock_guard lock(cache.mutex);
    cache.value = std::move(copy);
  }
  emit_sync_state(app, state);
}

nlohmann::json get_sync_state(SyncCache& cache) {
  std::lock_guard lock(cache.mutex);
  return cache.value.value_or(nlohmann::json());
}

void push_sync_state(const AppHandle& app, SyncCache& cache, Sleeper sleep) {
  AppHandle burst_app = app;
  {
    std::lock_guard lock(cache.mutex);
    if (!cache.value) {
      (void)app->emit(SYNC_REQUEST_EVENT, nlohmann::json());
    } else {
      const nlohmann::json copy = *cache.value;
      emit_sync_state(app, copy);
    }
  }
  auto started = app->backend().spawn_detached([burst_app = std::move(burst_app), sleep = std::move(sleep)]() mutable {
    // A fatal error was reported where it was raised; it ends this burst
    // only, as it would end any other thread of ours.
    try {
      resync_burst_thread(std::move(burst_app), sleep);
    } catch (const corvella::platform::FatalError&) {
    }
  });
  if (!started) corvella::platform::fatal("failed to spawn thread: " + started.error());
}

void resync_burst_thread(AppHandle app, const Sleeper& sleep) {
  for (const uint32_t delay : RESYNC_DELAYS_MS) {
    sleep(std::chrono::milliseconds(delay));
    (void)app->emit(SYNC_REQUEST_EVENT, nlohmann::json());
    SyncCache* cache = app->try_state<SyncCache>();
    if (!cache) continue;
    std::lock_guard lock(cache->mutex);
    if (cache->value) {
      const nlohmann::json copy = *cache->value;
      emit_sync_state(app, copy);
    }
  }
}

}  // namespace corvella_lib

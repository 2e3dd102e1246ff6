/*
 * Routes each invoke by exact command name. The two window-placing commands move into tasks on the
 * application's task runner. The nine others run at once on the calling thread. An unknown name
 * returns false and leaves the invoke unmoved. Each body reads its inputs in a fixed order through
 * CORVELLA_TAKE, which rejects and returns at the first failure. It then runs the command and
 * answers once through the responder, with null, a JSON text or the error.
 */
#include "lib/dispatcher.hpp"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "asr/asr_state.hpp"
#include "asr/commands.hpp"
#include "json/compact_writer.hpp"
#include "lib/arguments.hpp"
#include "lib/monitors.hpp"
#include "lib/sync_relay.hpp"
#include "platform/fatal.hpp"

namespace corvella_lib {

using corvella::platform::AppHandle;
using corvella::platform::Invoke;
using corvella::platform::Responder;
using corvella::platform::Status;
using AsrState = corvella_lib::asr::AsrState;

namespace {

// The JSON text null, the answer of commands that have no value to return.
void answer_null(Responder& responder) { responder.resolve_json("null"); }

// A Status that tests true is success and answers null; otherwise its error text rejects the
// invoke.
void answer_status(Responder& responder, const Status& status) {
  if (status) {
    answer_null(responder);
  } else {
    responder.reject(status.error());
  }
}

// Obtains one input, or answers the invoke with its error; the caller then
// stops, so inputs after a failing one are never looked at.
#define CORVELLA_TAKE(var, expr)                    \
  auto var##_result = (expr);                       \
  if (!var##_result) {                              \
    invoke.responder->reject(var##_result.error()); \
    return;                                         \
  }                                                 \
  auto var = std::move(var##_result).value()

// Bundles the command name and argument key that the readers use to find the value and to word
// their errors.
ArgRequest arg(const Invoke& invoke, std::string_view command, std::string_view key) {
  return ArgRequest{command, key, invoke};
}

// ---- inline commands

void run_get_monitors(Invoke& invoke) {
  const AppHandle& app = invoke.app;
  // A failure from the platform rejects with its own text, and no partial list is sent.
  auto listed = list_monitors(app);
  if (!listed) {
    invoke.responder->reject(listed.error());
    return;
  }
  std::string out;
  serialize_monitor_list(out, listed.value());
  invoke.responder->resolve_json(std::move(out));
}

void run_set_prompter_always_on_top(Invoke& invoke) {
  constexpr std::string_view kCommand = "set_prompter_always_on_top";
  const AppHandle& app = invoke.app;
  CORVELLA_TAKE(always_on_top, extract_bool_arg(arg(invoke, kCommand, "alwaysOnTop")));
  answer_status(*invoke.responder, set_prompter_always_on_top(app, always_on_top));
}

void run_broadcast_sync(Invoke& invoke) {
  constexpr std::string_view kCommand = "broadcast_sync";
  const AppHandle& app = invoke.app;
  // The managed state is read before the page's argument, so an unregistered cache rejects even
  // when the state argument is bad too.
  CORVELLA_TAKE(cache, extract_managed_state<SyncCache>(arg(invoke, kCommand, "cache")));
  CORVELLA_TAKE(state, extract_json_arg(arg(invoke, kCommand, "state")));
  broadcast_sync(app, *cache, state);
  answer_null(*invoke.responder);
}

void run_get_sync_state(Invoke& invoke) {
  constexpr std::string_view kCommand = "get_sync_state";
  CORVELLA_TAKE(cache, extract_managed_state<SyncCache>(arg(invoke, kCommand, "cache")));
  invoke.responder->resolve_json(corvella::json::to_compact(get_sync_state(*cache)));
}

void run_asr_start(Invoke& invoke) {
  constexpr std::string_view kCommand = "asr_start";
  const AppHandle& app = invoke.app;
  CORVELLA_TAKE(state, extract_managed_state<AsrState>(arg(invoke, kCommand, "state")));
  CORVELLA_TAKE(model_path, extract_string_arg(arg(invoke, kCommand, "modelPath")));
  // The device index may be absent; only a present value of the wrong kind fails.
  CORVELLA_TAKE(device_index, extract_optional_i32_arg(arg(invoke, kCommand, "deviceIndex")));
  answer_status(*invoke.responder, asr::asr_start(app, *state, model_path, device_index));
}

void run_asr_stop(Invoke& invoke) {
  constexpr std::string_view kCommand = "asr_stop";
  CORVELLA_TAKE(state, extract_managed_state<AsrState>(arg(invoke, kCommand, "state")));
  // Stopping has no status, so it always answers null.
  asr::asr_stop(*state);
  answer_null(*invoke.responder);
}

void run_asr_list_devices(Invoke& invoke) {
  constexpr std::string_view kCommand = "asr_list_devices";
  const AppHandle& app = invoke.app;
  CORVELLA_TAKE(state, extract_managed_state<AsrState>(arg(invoke, kCommand, "state")));
  answer_status(*invoke.responder, asr::asr_list_devices(app, *state));
}

void run_asr_send(Invoke& invoke) {
  constexpr std::string_view kCommand = "asr_send";
  CORVELLA_TAKE(state, extract_managed_state<AsrState>(arg(invoke, kCommand, "state")));
  CORVELLA_TAKE(command, extract_json_arg(arg(invoke, kCommand, "command")));
  answer_status(*invoke.responder, asr::asr_send(*state, command));
}

void run_resolve_default_model_path(Invoke& invoke) {
  const AppHandle& app = invoke.app;
  auto resolved = asr::resolve_default_model_path(app);
  if (!resolved) {
    invoke.responder->reject(resolved.error());
    return;
  }
  std::string out;
  // The path is written as a JSON string literal, since resolve_json expects JSON text.
  corvella::json::write_string(out, resolved.value());
  invoke.responder->resolve_json(std::move(out));
}

// ---- task commands: their inputs are obtained inside the task

void run_open_prompter_window(Invoke& invoke, const WindowCommandPauses& pauses) {
  constexpr std::string_view kCommand = "open_prompter_window";
  const AppHandle& app = invoke.app;
  CORVELLA_TAKE(cache, extract_managed_state<SyncCache>(arg(invoke, kCommand, "cache")));
  answer_status(*invoke.responder, open_prompter_window(app, *cache, pauses));
}

void run_place_prompter_on_monitor(Invoke& invoke, const WindowCommandPauses& pauses) {
  constexpr std::string_view kCommand = "place_prompter_on_monitor";
  const AppHandle& app = invoke.app;
  CORVELLA_TAKE(cache, extract_managed_state<SyncCache>(arg(invoke, kCommand, "cache")));
  CORVELLA_TAKE(monitor_index, extract_usize_arg(arg(invoke, kCommand, "monitorIndex")));
  CORVELLA_TAKE(fullscreen, extract_bool_arg(arg(invoke, kCommand, "fullscreen")));
  answer_status(*invoke.responder, place_prompter_on_monitor(app, *cache, monitor_index, fullscreen, pauses));
}

#undef CORVELLA_TAKE

using TaskBody = void (*)(Invoke&, const WindowCommandPauses&);

// Nothing waits for a task, so a failure that escapes its body would leave
// the page's promise pending for ever: every road out of the task answers.
// An answer given before the failure stands; the responder refuses a second.
void spawn_command_task(Invoke&& invoke, TaskBody body, const WindowCommandPauses& pauses) {
  // The invoke moves to the heap so it outlives this call; the task takes it out when it runs.
  auto held = std::make_shared<Invoke>(std::move(invoke));
  // The handle is copied from the held invoke because the parameter has already been moved from.
  AppHandle app = held->app;
  app->tasks().spawn([held, body, pauses]() {
    // The invoke (and with it the application handle) is released inside the
    // task, before the worker reports itself idle.
    Invoke task_invoke = std::move(*held);
    // The responder is copied out before the body runs, so the handlers below can still answer
    // whatever the body did to the invoke.
    auto responder = task_invoke.responder;
    try {
      body(task_invoke, pauses);
    } catch (const corvella::platform::FatalError& error) {
      // FatalError is caught before std::exception so that its message() reaches the page.
      responder->reject(error.message());
    } catch (const std::exception& error) {
      responder->reject(error.what());
    } catch (...) {
      responder->reject("the command failed unexpectedly");
    }
  });
}

}  // namespace

// The two task commands are checked first; every other name goes through a linear scan of the
// inline table.
bool CommandDispatcher::operator()(Invoke&& invoke) const {
  const std::string& name = invoke.command;
  if (name == "open_prompter_window") {
    spawn_command_task(std::move(invoke), &run_open_prompter_window, pauses_);
    return true;
  }
  if (name == "place_prompter_on_monitor") {
    spawn_command_task(std::move(invoke), &run_place_prompter_on_monitor, pauses_);
    return true;
  }

  using InlineBody = void (*)(Invoke&);
  // Built once; order does not matter, since the names are distinct.
  static constexpr std::pair<std::string_view, InlineBody> kInline[] = {
      {"get_monitors", &run_get_monitors},
      {"set_prompter_always_on_top", &run_set_prompter_always_on_top},
      {"broadcast_sync", &run_broadcast_sync},
      {"get_sync_state", &run_get_sync_state},
      {"asr_start", &run_asr_start},
      {"asr_stop", &run_asr_stop},
      {"asr_list_devices", &run_asr_list_devices},
      {"asr_send", &run_asr_send},
      {"resolve_default_model_path", &run_resolve_default_model_path},
  };
  for (const auto& [command, body] : kInline) {
    if (name == command) {
      // The invoke is moved into a local only on a match, so for an unknown name the caller's
      // object is left intact.
      Invoke inline_invoke = std::move(invoke);
      body(inline_invoke);
      return true;
    }
  }
  return false;
}

// Default pauses, so placements wait for real.
bool dispatch_command(Invoke&& invoke) { return CommandDispatcher{}(std::move(invoke)); }

}  // namespace corvella_lib

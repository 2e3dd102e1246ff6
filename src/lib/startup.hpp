#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "lib/assets.hpp"
#include "lib/context.hpp"
#include "platform/app.hpp"
#include "platform/result.hpp"

namespace corvella_lib {

inline constexpr const char* CONTEXT_THREAD_NAME = "create-context";
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Runs `body` on a new thread with a name and a stack size and waits for it.
// The error is the system's, as its debug description.
using ContextThreadRunner = std::function<corvella::platform::Status(const std::string& name, std::size_t stack_size,
                                                                     std::function<void()> body)>;
corvella::platform::Status run_on_named_thread(const std::string& name, std::size_t stack_size,
                                               std::function<void()> body);

// What start-up needs of the desktop, so that every step can be exercised
// against the double.
struct StartupPlatform {
  AssetSet assets;
  ContextThreadRunner run_context_thread = run_on_named_thread;
  std::function<BuiltinConfig(AssetSet)> build_context = build_application_context;
  // Builds the application; the error's debug description on failure.
  std::function<corvella::platform::Result<corvella::platform::AppHandle>(corvella::platform::AppBuilder&,
                                                                          BuiltinConfig&)>
      build_app;
  // Runs the event loop (calling `on_ready` once it is) and returns its exit code.
  std::function<int(const corvella::platform::AppHandle&, std::function<void()> on_ready)> run_loop;
  // Registration steps run after the program's own ones (tests only).
  std::function<void(corvella::platform::AppBuilder&)> extra_registration;
};

// The five plug-ins in their registration order.
std::vector<corvella::platform::Plugin> builtin_plugins();

// Creates the windows the configuration declares; a failure is fatal
// ("Failed to setup app: ...").
void create_configured_windows(const corvella::platform::AppHandle& app, const BuiltinConfig& config);

// Start-up from an empty builder to the running loop. Returns the process
// exit code: the loop's, or 101 after a fatal error.
int run_application(StartupPlatform platform);

}  // namespace corvella_lib

/*
 * Takes the program from an empty builder to its running event loop. run_application registers the
 * plug-ins, the two managed states and the command dispatcher, then builds the application context
 * on a thread of its own (named, with an 8 MiB stack) and waits for it to finish. A context that
 * never appears ends start-up with exit code 101, and so does any fatal error raised later. With a
 * context in hand, the platform builds the app and runs its loop, which creates the configured
 * windows once it is ready.
 */
#include "lib/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "asr/asr_state.hpp"
#include "lib/dispatcher.hpp"
#include "lib/sync_relay.hpp"
#include "platform/fatal.hpp"
#include "platform/plugins.hpp"

namespace corvella_lib {
namespace {

using corvella::platform::AppBuilder;
using corvella::platform::AppHandle;
using corvella::platform::Error;
using corvella::platform::fatal;
using corvella::platform::FatalError;
using corvella::platform::Plugin;
using corvella::platform::Status;

// Handed to the new thread through pthread_create's void* argument; thread_entry takes ownership
// of it and frees it once the body returns.
struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_entry(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  // Linux allows thread names of at most 15 characters plus the terminator, so longer names are
  // cut; the platform's own record keeps the full name.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  corvella::platform::set_current_thread_name(start->name);
  start->body();
  return nullptr;
}

// For example, code 11 gives Os { code: 11, message: "..." }, with the C library's text for that
// code inside the quotes.
std::string os_error_debug(int code) {
  return "Os { code: " + std::to_string(code) + ", message: \"" + std::strerror(code) + "\" }";
}

// A plug-in whose commands no page of this program uses: the permission set
// allows them, and an invoke finds no command.
Plugin plugin_without_commands(std::string name) {
  return Plugin{std::move(name), [](const std::string&, corvella::platform::Invoke&) { return false; }};
}

}  // namespace

// A failure to set the stack size starts no thread and reports that code. The join below blocks
// until the body returns, so the body may refer to the caller's locals.
Status run_on_named_thread(const std::string& name, std::size_t stack_size, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) {
    auto* start = new ThreadStart{name, std::move(body)};
    rc = pthread_create(&thread, &attr, &thread_entry, start);
    // No thread took ownership of the bundle, so it is freed here.
    if (rc != 0) delete start;
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error{os_error_debug(rc)};
  pthread_join(thread, nullptr);
  return corvella::platform::ok_status();
}

std::vector<Plugin> builtin_plugins() {
  // The page uses the open dialog and whole-file reads; the link opener
  // serves links the windows must not open themselves.
  return {corvella::platform::opener_plugin(), corvella::platform::dialog_plugin(), corvella::platform::fs_plugin(),
          plugin_without_commands("shell"), plugin_without_commands("store")};
}

void create_configured_windows(const AppHandle& app, const BuiltinConfig& config) {
  for (const auto& window : config.config.windows) {
    if (!window.create) continue;
    auto built = app->build_window(window.attributes);
    if (!built) fatal("Failed to setup app: " + built.error());
  }
}

int run_application(StartupPlatform platform) {
  corvella::platform::set_main_thread();
  try {
    AppBuilder builder;
    for (auto& plugin : builtin_plugins()) builder.plugin(std::move(plugin));
    builder.manage(std::make_unique<asr::AsrState>());
    builder.manage(std::make_unique<SyncCache>());
    builder.invoke_handler(&dispatch_command);
    if (platform.extra_registration) platform.extra_registration(builder);

    std::optional<BuiltinConfig> context;
    const AssetSet assets = platform.assets;
    auto build_context = platform.build_context;
    // The body captures context by reference, which holds only because the runner waits for the
    // thread to end. No exception leaves the thread; a failure shows only as a context that stays
    // empty.
    Status started = platform.run_context_thread(CONTEXT_THREAD_NAME, CONTEXT_THREAD_STACK, [&] {
      try {
        context.emplace(build_context(assets));
      } catch (const FatalError&) {
        // Reported where it was raised.
      } catch (const std::exception& e) {
        try {
          fatal(std::string("building the application context failed: ") + e.what());
        } catch (const FatalError&) {
          // Reported by fatal itself; the missing context ends start-up below.
        }
      }
    });
    // The thread could not be started at all.
    if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
    // The thread ran but left no context, because building it threw.
    if (!context) {
      std::fprintf(stderr, "the generated application context failed during its creation\n");
      std::fflush(stderr);
      return 101;
    }

    auto app = platform.build_app(builder, *context);
    if (!app) fatal("error while running Corvella: " + app.error());
    AppHandle handle = std::move(app).value();
    const BuiltinConfig& config = *context;
    // The callback holds its own copy of the handle, which keeps the app alive. config refers to
    // context in this frame, and that frame outlives run_loop.
    return platform.run_loop(handle, [handle, &config] { create_configured_windows(handle, config); });
  } catch (const FatalError&) {
    std::fflush(stderr);
    return 101;
  }
}

}  // namespace corvella_lib

/*
 * Runs the program's start-up through run_application with a StartupPlatform whose app builder and
 * event loop are wired to the window backend double, then inspects what start-up built and
 * registered. The rig's loop calls its ready callback at once and returns a chosen exit code. A
 * normal run therefore shows the control window's attributes, the plug-in order, the registered
 * states and the answers to a few commands. Each failure case swaps out one platform step and
 * expects exit code 101 with a matching message on standard error, with no loop run and no window
 * built. Separate tests check the named context thread and the built-in application context with
 * its icon.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <regex>
#include <string>

#include "asr/asr_state.hpp"
#include "lib/context.hpp"
#include "lib/startup.hpp"
#include "lib/sync_relay.hpp"
#include "platform/fatal.hpp"
#include "platform/testing/fake_backend.hpp"
#include "platform/testing/invoke_probe.hpp"

namespace corvella_lib {
namespace {

using corvella::platform::AppBuilder;
using corvella::platform::AppHandle;
using corvella::platform::Error;
using corvella::platform::Result;
using corvella::platform::testing::FakeBackend;
using corvella::platform::testing::InvokeProbe;

// Start-up wired to the double; each test breaks one step.
struct StartupRig {
  // Each rig gets its own backend, so built windows and records never carry over between cases.
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  // Filled in by build_app so tests can reach the built application after the run.
  AppHandle app;
  bool loop_ran = false;
  int loop_exit = 0;

  // build_app applies the configured permissions before building against the double. run_loop
  // marks that it ran, calls on_ready synchronously and returns loop_exit as the loop's code.
  StartupPlatform platform() {
    StartupPlatform p;
    p.build_app = [this](AppBuilder& builder, BuiltinConfig& config) -> Result<AppHandle> {
      builder.permissions(config.permissions);
      app = builder.build(backend);
      return app;
    };
    p.run_loop = [this](const AppHandle&, std::function<void()> on_ready) {
      loop_ran = true;
      on_ready();
      return loop_exit;
    };
    return p;
  }
};

// Standard error is captured around the whole run so tests can match the panic messages; the run's
// exit code is returned unchanged.
int run_capturing(StartupPlatform platform, std::string& err) {
  ::testing::internal::CaptureStderr();
  const int code = run_application(std::move(platform));
  err = ::testing::internal::GetCapturedStderr();
  return code;
}

TEST(Startup, OpensTheControlWindowAsConfiguredWithEmptyStates) {
  StartupRig rig;
  // An unusual exit code shows that run_application returns the loop's code as its own.
  rig.loop_exit = 7;
  std::string err;
  ASSERT_EQ(run_capturing(rig.platform(), err), 7);
  EXPECT_EQ(err, "");
  ASSERT_TRUE(rig.loop_ran);

  const auto built = rig.backend->built();
  ASSERT_EQ(built.size(), 1u);
  const auto& main = built[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Corvella");
  EXPECT_EQ(main.width, 1180);
  EXPECT_EQ(main.height, 800);
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_TRUE(main.visible && main.focus && main.decorations && main.resizable);
  EXPECT_FALSE(main.always_on_top || main.always_on_bottom || main.zoom_hotkeys_enabled);
  // The control window: closing it ends the program, its import takes
  // files dropped on it, and WebDriver sessions drive it.
  EXPECT_TRUE(main.closing_quits);
  EXPECT_TRUE(main.takes_file_drops);
  EXPECT_TRUE(main.automation_target);
  // No prompter window exists after start-up; only the control window was built.
  EXPECT_EQ(rig.backend->get_window("prompter"), nullptr);

  // Plug-ins are listed in registration order.
  EXPECT_EQ(rig.app->plugin_names(), (std::vector<std::string>{"opener", "dialog", "fs", "shell", "store"}));
  ASSERT_NE(rig.app->try_state<asr::AsrState>(), nullptr);
  // AsrState is registered without a process, which is why asr_send fails below.
  EXPECT_FALSE(rig.app->try_state<asr::AsrState>()->process.has_value());

  InvokeProbe sync;
  rig.app->handle_invoke(sync.make(rig.app, "get_sync_state"));
  ASSERT_TRUE(sync.answer());
  // No state has been broadcast yet, so the sync cache answers null.
  EXPECT_EQ(sync.answer()->json, "null");

  InvokeProbe send;
  rig.app->handle_invoke(send.make(rig.app, "asr_send", corvella::platform::Json{{"command", {{"cmd", "x"}}}}));
  ASSERT_TRUE(send.answer());
  EXPECT_FALSE(send.answer()->ok);
  // The error text comes back encoded as a JSON string.
  EXPECT_EQ(send.answer()->json, "\"ASR process not running\"");

  InvokeProbe unknown;
  rig.app->handle_invoke(unknown.make(rig.app, "nope"));
  // An unknown name gets a not-found answer rather than no answer.
  EXPECT_EQ(unknown.answer()->json, "\"Command nope not found\"");
}

TEST(Startup, EveryFailureEndsWithItsMessageAndCode101) {
  struct Case {
    const char* name;
    std::function<void(StartupPlatform&)> breakage;
    std::string expected;  // a regular expression over standard error
  };
  // Each breakage hits a different stage: building the context on its own thread, creating that
  // thread, building the application, and registering state. Every regex ends with $, so nothing
  // may follow the expected message.
  const std::vector<Case> cases = {
      {"context builder fails",
       [](StartupPlatform& p) {
         // fatal() on the context thread is reported under that thread's name, followed by a line
         // naming the context's creation.
         p.build_context = [](AssetSet) -> BuiltinConfig { corvella::platform::fatal("pattern does not parse"); };
       },
       "thread 'create-context' panicked at [^\n]+:\npattern does not parse\n"
       "the generated application context failed during its creation\n$"},
      {"context thread cannot be created",
       [](StartupPlatform& p) {
         p.run_context_thread = [](const std::string&, std::size_t, std::function<void()>) {
           // The thread error's text is embedded, as given, in the main thread's panic message
           // after the stack-size note.
           return corvella::platform::Status(Error{"Os { code: 11, message: \"Resource temporarily unavailable\" }"});
         };
       },
       "thread 'main' panicked at [^\n]+:\nunable to create thread with 8MiB stack: Os \\{ code: 11, message: "
       "\"Resource temporarily unavailable\" \\}\n$"},
      {"application build fails",
       [](StartupPlatform& p) {
         p.build_app = [](AppBuilder&, BuiltinConfig&) -> Result<AppHandle> { return Error{"Gtk(\"no display\")"}; };
       },
       "panicked at [^\n]+:\nerror while running Corvella: Gtk\\(\"no display\"\\)\n$"},
      {"state registered twice",
       [](StartupPlatform& p) {
         // Registering SyncCache here collides with start-up's own registration, which is fatal.
         p.extra_registration = [](AppBuilder& b) { b.manage(std::make_unique<SyncCache>()); };
       },
       "panicked at [^\n]+:\nstate for type 'corvella_lib::SyncCache' is already being managed\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartupRig rig;
    auto platform = rig.platform();
    c.breakage(platform);
    std::string err;
    // Every stage's failure ends with exit code 101, before the loop runs and before any window is
    // built.
    EXPECT_EQ(run_capturing(std::move(platform), err), 101);
    EXPECT_TRUE(std::regex_search(err, std::regex(c.expected))) << err;
    EXPECT_FALSE(rig.loop_ran);
    EXPECT_TRUE(rig.backend->built().empty());
  }
}

TEST(Startup, ControlWindowThatCannotBeCreatedIsFatal) {
  StartupRig rig;
  // A refused control-window build is fatal too, with code 101, and is reported with a setup
  // prefix.
  rig.backend->build_error = "webview creation refused";
  std::string err;
  EXPECT_EQ(run_capturing(rig.platform(), err), 101);
  EXPECT_NE(err.find("Failed to setup app: webview creation refused\n"), std::string::npos) << err;
}

TEST(Startup, ContextThreadHasItsNameAndAnEightMebibyteStack) {
  std::size_t stack = 0;
  // Linux thread names fit in 16 bytes including the terminator; create-context has 14 characters,
  // so it is not truncated.
  char name[16] = {};
  auto started = run_on_named_thread(CONTEXT_THREAD_NAME, CONTEXT_THREAD_STACK, [&] {
    pthread_attr_t attr;
    // pthread_getattr_np reports the running thread's own attributes, so the stack size read here
    // is the one the thread was started with.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  ASSERT_TRUE(started.ok());
  // At least 8 * 1024 * 1024 = 8388608 bytes; the system may round the size up.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "create-context");
}

TEST(BuiltinContext, HoldsTheConfigurationPackageIconAndPermissions) {
  const auto context = build_application_context(AssetSet{});
  const auto& c = context.config;
  EXPECT_EQ(c.product_name, "Corvella");
  EXPECT_EQ(c.version, "0.1.0");
  // The identifier must be three dot-separated lowercase parts, the last being desktop.
  EXPECT_TRUE(std::regex_match(c.identifier, std::regex("[a-z][a-z0-9-]*\\.[a-z][a-z0-9-]*\\.desktop")));
  EXPECT_EQ(c.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                               "icons/icon.icns", "icons/icon.ico"}));
  // No content security policy is configured.
  EXPECT_FALSE(c.csp.has_value());
  ASSERT_EQ(c.windows.size(), 1u);

  const auto& p = context.package;
  EXPECT_EQ(p.name, "Corvella");
  EXPECT_EQ(p.version.major, 0u);
  EXPECT_EQ(p.version.minor, 1u);
  EXPECT_EQ(p.version.patch, 0u);
  EXPECT_EQ(p.authors, "Corvella");
  EXPECT_EQ(p.description, "Corvella Windows teleprompter");
  EXPECT_EQ(p.package_name, "corvella");

  // The icon's corners are transparent and its middle is drawn.
  ASSERT_EQ(context.default_window_icon.size(), 1024u);
  EXPECT_EQ(context.default_window_icon[3], 0);
  EXPECT_EQ(context.default_window_icon[(8 * 16 + 8) * 4 + 3], 255);

  // What the set allows is the access check's own test (permissions_test).
  ASSERT_NE(context.permissions, nullptr);
  // The built-in set allows 128 commands.
  EXPECT_EQ(context.permissions->allowed_commands.size(), 128u);
  ASSERT_NE(context.asset_source, nullptr);
}

TEST(BuiltinContext, IconWithoutASixteenPixelImageIsFatal) {
  // The conversion finds no sixteen-pixel image in this buffer and throws FatalError; standard
  // error is captured around the call so the fatal report stays out of the test output.
  const std::vector<uint8_t> ico = {0, 0, 1, 0, 0, 0};
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(icon_rgba_16(ico), corvella::platform::FatalError);
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace corvella_lib

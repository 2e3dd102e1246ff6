// Any text a page can post reaches the decoder and, when it decodes, the
// command channel's event area and plug-ins: none of it may crash or throw.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/compact_writer.hpp"
#include "platform/app.hpp"
#include "platform/page_message.hpp"
#include "platform/plugins.hpp"
#include "platform/testing/fake_backend.hpp"

namespace {

using namespace corvella::platform;

AppHandle& channel() {
  static AppHandle app = [] {
    AppBuilder builder;
    builder.plugin(opener_plugin()).plugin(dialog_plugin()).plugin(fs_plugin());
    builder.access_check([](const std::string&, const Caller&) { return true; });
    builder.invoke_handler([](Invoke&&) { return false; });
    return builder.build(std::make_shared<testing::FakeBackend>());
  }();
  return app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_page_message(text);
  if (!decoded) {
    if (decoded.error().rfind("invalid invoke message: ", 0) != 0) __builtin_trap();
    return 0;
  }
  if (decoded.value().command.empty()) __builtin_trap();
  if (const auto* json = std::get_if<Json>(&decoded.value().payload)) {
    if (!json->is_object()) __builtin_trap();
    (void)corvella::json::to_compact(*json);
  }

  AppHandle& app = channel();
  // Shared, not on this stack: a read answers from its own thread, maybe
  // after this input is done.
  auto answers = std::make_shared<std::atomic<int>>(0);
  Invoke invoke;
  invoke.command = decoded.value().command;
  invoke.payload = std::move(decoded.value().payload);
  invoke.window_label = "main";
  invoke.origin = std::string(kApplicationOrigin);
  invoke.app = app;
  invoke.responder = std::make_shared<Responder>([answers](InvokeResponse) { ++*answers; });
  app->handle_invoke(std::move(invoke));
  // Read files answer from a thread of their own; everything else at once,
  // and exactly once.
  if (decoded.value().command != "plugin:fs|read_file" && answers->load() != 1) __builtin_trap();
  app->events().drop_webview("main");
  return 0;
}

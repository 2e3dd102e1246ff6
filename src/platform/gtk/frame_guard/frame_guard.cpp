// Loaded by WebKit into each web process. The page bridge's message handler
// would otherwise be reachable from every frame of a page: a sandboxed
// iframe, or an about:blank frame that no user script ever runs in, could
// post to it, and the native side cannot tell which frame sent a message.
// So every frame but the top one loses the handlers the moment its window
// object is made, before any script of its own or of its parent can touch
// them; only our page's top document keeps the bridge.
#include <webkit2/webkit-web-extension.h>

namespace {

// `webkit` itself is a fixed property of the window, so what can go is the
// way to the handlers: the getter on the namespace's prototype (its own in
// each frame) and, where the engine lets it, the namespace as well.
constexpr const char* kCutOff = R"JS((() => {
  const namespace = window.webkit;
  for (let o = namespace; o; o = Object.getPrototypeOf(o)) delete o.messageHandlers;
  try {
    Object.defineProperty(window, "webkit", { value: undefined, writable: false });
  } catch (_) {
    // Left as an object without handlers.
  }
})())JS";

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) return;
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!js) return;
  JSCValue* done = jsc_context_evaluate(js, kCutOff, -1);
  if (done) g_object_unref(done);
  jsc_context_clear_exception(js);
  g_object_unref(js);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(&on_window_object_cleared),
                   nullptr);
}

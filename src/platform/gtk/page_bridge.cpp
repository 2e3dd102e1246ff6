#include "platform/gtk/page_bridge.hpp"

#include <cstring>
#include <exception>

#include "platform/access.hpp"
#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/toolkit.hpp"
#include "platform/page_message.hpp"

namespace corvella::platform::gtk {

extern const std::string_view kBridgeScript;

namespace {

constexpr const char* kMessageHandler = "corvella";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

using ReplyRef = Owned<WebKitScriptMessageReply, &webkit_script_message_reply_unref>;

// The page's pending call, answered once, on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(ReplyRef::adopt(webkit_script_message_reply_ref(reply))), js_(share_object(js)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // The toolkit is not ours to touch off the main thread: a reply that was
    // never given (the loop has gone) is left as it is.
    if (!is_main_thread()) {
      (void)reply_.release();
      (void)js_.release();
    }
  }

  // Gives the answer and the references with it.
  void answer(const InvokeResponse& r) {
    if (!reply_) return;
    // A reply value crosses to the page's process as plain data: a typed
    // array would arrive as an object of numbered members. Bytes go as
    // base64 text ("2" + base64) and the bridge makes a Uint8Array of it.
    std::string text;
    if (r.ok && r.bytes) {
      gchar* encoded = g_base64_encode(r.bytes->data(), r.bytes->size());
      text.reserve(std::strlen(encoded) + 1);
      text = "2";
      text += encoded;
      g_free(encoded);
    } else {
      text = (r.ok ? "1" : "0") + r.json;
    }
    auto value = ObjectRef<JSCValue>::adopt(jsc_value_new_string(js_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
    reply_.reset();
    js_.reset();
  }

 private:
  ReplyRef reply_;
  ObjectRef<JSCContext> js_;
};

std::shared_ptr<Responder> responder_for(const std::shared_ptr<Shell>& shell, JSCValue* value,
                                         WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  return std::make_shared<Responder>([weak = std::weak_ptr<Shell>(shell), pending](InvokeResponse r) {
    auto finish = [pending, r = std::move(r)] { pending->answer(r); };
    // On the main thread the reply is given even when the backend is gone,
    // so that its references are dropped.
    if (is_main_thread()) {
      guarded("the answer to a page", finish);
    } else if (auto live = weak.lock()) {
      live->queue.post(std::move(finish));
    }
  });
}

void handle_message(const std::shared_ptr<Shell>& shell, const std::string& label, JSCValue* value,
                    WebKitScriptMessageReply* reply) {
  auto responder = responder_for(shell, value, reply);
  guarded("a page message", [&] {
    try {
      if (!jsc_value_is_string(value)) {
        responder->reject("invalid invoke message: expected a JSON text");
        return;
      }
      // Whole, with its length: a NUL inside must not end the message early.
      GBytes* raw = jsc_value_to_string_as_bytes(value);
      gsize size = 0;
      const auto* data = raw ? static_cast<const char*>(g_bytes_get_data(raw, &size)) : nullptr;
      std::string text = data ? std::string(data, size) : std::string();
      if (raw) g_bytes_unref(raw);
      auto decoded = decode_page_message(text);
      if (!decoded) {
        responder->reject(decoded.error());
        return;
      }
      Invoke invoke;
      invoke.command = std::move(decoded.value().command);
      invoke.payload = std::move(decoded.value().payload);
      invoke.window_label = label;
      invoke.webview_label = label;
      // The sender's origin as its web view has it; the page has no say.
      WindowEntry* entry = shell->find(label);
      const char* uri = entry ? webkit_web_view_get_uri(entry->view.get()) : nullptr;
      invoke.origin = origin_of(uri ? uri : "");
      invoke.app = shell->app.lock();
      invoke.responder = responder;
      if (!invoke.app) {
        responder->reject("the application is not running");
        return;
      }
      AppHandle app = invoke.app;
      app->handle_invoke(std::move(invoke));
    } catch (const FatalError&) {
      throw;
    } catch (const std::exception& e) {
      responder->reject(std::string("the invoke could not be handled: ") + e.what());
    }
  });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* ref = static_cast<ViewRef*>(data);
  auto shell = ref->shell.lock();
  if (!shell) return FALSE;
  handle_message(shell, ref->label, value, reply);  // answers every message, never throws
  return TRUE;
}

}  // namespace

ObjectRef<WebKitUserContentManager> bridge_content(const std::shared_ptr<Shell>& shell, const std::string& label) {
  auto content = ObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string script = replace_all(std::string(kBridgeScript), "__CORVELLA_LABEL__", js_string(label));
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kMessageHandler, nullptr);
  connect_owned(content.get(), (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                G_CALLBACK(&on_script_message), std::make_unique<ViewRef>(ViewRef{shell, label}));
  return content;
}

void deliver_to_page(WebKitWebView* view, const Delivery& d) {
  std::string ids = "[";
  for (std::size_t i = 0; i < d.listener_ids.size(); ++i) {
    if (i) ids += ",";
    ids += std::to_string(d.listener_ids[i]);
  }
  ids += "]";
  run_page_script(view, "window.__CORVELLA__&&window.__CORVELLA__.__deliver(" + js_string(d.event) + "," + ids + "," +
                            js_string(d.payload_json) + ")");
}

void replay_drop(WebKitWebView* view, const std::vector<std::string>& files, int x, int y) {
  std::string list = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) list += ",";
    list += js_string(files[i]);
  }
  list += "]";
  run_page_script(view, "window.__CORVELLA__&&window.__CORVELLA__.__drop(" + list + "," + std::to_string(x) + "," +
                            std::to_string(y) + ")");
}

}  // namespace corvella::platform::gtk

#include "platform/gtk/gtk_backend.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "json/compact_writer.hpp"
#include "platform/access.hpp"
#include "platform/fatal.hpp"
#include "platform/page_message.hpp"

namespace corvella::platform::gtk {

extern const std::string_view kBridgeScript;

bool gdk_atom_name_equals(GdkAtom atom, const char* name);

namespace {

constexpr const char* kScheme = "corvella";
constexpr const char* kOrigin = "corvella://localhost/";
constexpr const char* kMessageHandler = "corvella";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string js_string(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

// Runs a step of a GTK or WebKit callback. No C++ exception may unwind into
// the toolkit: a fatal error ends the process as it would on the main
// thread; anything else ends the step only.
template <class F>
void guarded(F&& step) noexcept {
  try {
    step();
  } catch (const FatalError&) {
    // Reported where it was raised.
    std::fflush(nullptr);
    std::_Exit(101);
  } catch (...) {
  }
}

// Context-menu entries that can neither leave the page nor reload it (a
// reload would lose the control window's whole state mid-show).
bool keeps_the_page(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  gboolean suppress = TRUE;
  guarded([&] {
    std::vector<WebKitContextMenuItem*> drop;
    for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(it->data);
      if (webkit_context_menu_item_is_separator(item) ||
          !keeps_the_page(webkit_context_menu_item_get_stock_action(item))) {
        drop.push_back(item);
      }
    }
    for (auto* item : drop) webkit_context_menu_remove(menu, item);
    suppress = webkit_context_menu_get_n_items(menu) == 0;
  });
  return suppress;
}

// Answers a file chooser from its response signal.
struct PendingDialog {
  std::function<void(FileDialogAnswer)> done;
};

void answer_dialog(PendingDialog& pending, FileDialogAnswer answer) {
  auto done = std::move(pending.done);
  pending.done = nullptr;
  if (done) guarded([&] { done(std::move(answer)); });
}

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) paths.emplace_back(static_cast<const char*>(f->data));
    g_slist_free_full(files, g_free);
  }
  answer_dialog(*pending, std::move(paths));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// ---- nothing of a picked file outlives the import
//
// The file chooser hands every pick to the desktop's recently-used list,
// which writes it to recently-used.xbel and shows it under "Recent" the next
// time. Switching recent files off in the settings is no way out: the list
// then writes itself back empty, wiping every other program's entries. So
// this process's list never writes (nor rereads) the file, and drops from
// memory whatever this program added, leaving the desktop's list as it was.

void forget_own_recent_files(GtkRecentManager* manager) {
  const gchar* own = g_get_application_name();
  std::vector<std::string> ours;
  GList* items = gtk_recent_manager_get_items(manager);
  for (GList* it = items; it; it = it->next) {
    auto* info = static_cast<GtkRecentInfo*>(it->data);
    if (own && gtk_recent_info_has_application(info, own)) ours.emplace_back(gtk_recent_info_get_uri(info));
  }
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
  for (const auto& uri : ours) gtk_recent_manager_remove_item(manager, uri.c_str(), nullptr);
}

void keep_no_recent_files() {
  // The class of the desktop's one list outlives every window; its "changed"
  // handler is the only place where the list is written.
  auto* klass = static_cast<GtkRecentManagerClass*>(g_type_class_ref(GTK_TYPE_RECENT_MANAGER));
  klass->changed = &forget_own_recent_files;
}

// ---- the bridge in the top document only

void use_frame_guard(WebKitWebContext* context) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto folder = exe.parent_path() / "web-extensions";
  if (ec || !std::filesystem::exists(folder / "libcorvella-frame-guard.so", ec)) {
    std::fprintf(stderr, "Corvella: %s holds no frame guard; frames inside the page could reach the bridge\n",
                 folder.c_str());
  }
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

// ---- files dropped from the desktop
//
// WebKit hands an operating-system file drop to the page without its files
// (dataTransfer.files stays empty) and, where the page does not cancel it,
// navigates the window to the file. So file drags are ours: the drop's
// files are added to the file-access scope (the operator chose them, as in
// the open dialog) and the page's bridge replays the drop as DOM drag events
// whose dataTransfer holds them. Other drags (text, links) stay WebKit's.

constexpr const char* kUriList = "text/uri-list";
constexpr const char* kPendingDrop = "corvella-pending-drop";
constexpr const char* kShownUri = "corvella-shown-uri";

bool offers_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (gdk_atom_name_equals(GDK_POINTER_TO_ATOM(t->data), kUriList)) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!offers_files(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  if (!offers_files(context)) return FALSE;
  // Where it was let go; the data arrives in drag-data-received.
  g_object_set_data_full(G_OBJECT(widget), kPendingDrop, new std::pair<int, int>(x, y),
                         [](gpointer p) { delete static_cast<std::pair<int, int>*>(p); });
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  if (offers_files(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

}  // namespace

bool gdk_atom_name_equals(GdkAtom atom, const char* name) {
  gchar* text = gdk_atom_name(atom);
  const bool same = text && std::strcmp(text, name) == 0;
  g_free(text);
  return same;
}

bool init_toolkit() {
  // Only under X11 may a client place its own windows, and placing the
  // prompter window is the job.
  gdk_set_allowed_backends("x11");
  return gtk_init_check(nullptr, nullptr);
}

struct WindowEntry {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

class GtkBackendImpl : public std::enable_shared_from_this<GtkBackendImpl> {
 public:
  explicit GtkBackendImpl(GtkPlatformConfig config) : config_(std::move(config)) {}

  void init() {
    // Both windows show one local page: nothing is ever navigated back to or
    // fetched again, so the engine's page and object caches only cost memory.
    context_ = webkit_web_context_new();
    use_frame_guard(context_);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkBackendImpl::on_scheme_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    // Always allowed: WebKit only starts a session when its driver set up the
    // inspector server, so normal runs open nothing.
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkBackendImpl::on_automation_started), this);

    if (config_.default_icon_rgba.size() == 16 * 16 * 4) {
      icon_data_ = config_.default_icon_rgba;
      GdkPixbuf* icon =
          gdk_pixbuf_new_from_data(icon_data_.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4, nullptr, nullptr);
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
    g_set_prgname(config_.application_id.c_str());
    g_set_application_name(config_.product_name.c_str());
    keep_no_recent_files();
  }

  // ---- the one FIFO to the main thread

  void post(std::function<void()> fn) {
    bool schedule = false;
    {
      std::lock_guard lock(queue_mu_);
      queue_.push_back(std::move(fn));
      if (!drain_scheduled_) {
        drain_scheduled_ = true;
        schedule = true;
      }
    }
    if (schedule) {
      auto* self = new std::weak_ptr<GtkBackendImpl>(weak_from_this());
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            auto* weak = static_cast<std::weak_ptr<GtkBackendImpl>*>(data);
            if (auto impl = weak->lock()) impl->drain();
            return G_SOURCE_REMOVE;
          },
          self, [](gpointer data) { delete static_cast<std::weak_ptr<GtkBackendImpl>*>(data); });
    }
  }

  void drain() {
    // A posted step that posts again from the main thread must not run the
    // new step before the rest of its own batch.
    if (draining_) return;
    draining_ = true;
    for (;;) {
      std::deque<std::function<void()>> batch;
      {
        std::lock_guard lock(queue_mu_);
        if (queue_.empty()) {
          drain_scheduled_ = false;
          draining_ = false;
          return;
        }
        batch.swap(queue_);
      }
      for (auto& fn : batch) guarded(fn);
    }
  }

  // Runs `fn` on the main thread: at once there (after anything already
  // queued, to keep the order), otherwise queued and awaited.
  template <class F>
  auto on_main(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (is_main_thread()) {
      drain_now();
      return fn();
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post([promise, fn = std::move(fn)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          promise->set_value();
        } else {
          promise->set_value(fn());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return future.get();
  }

  void drain_now() {
    {
      std::lock_guard lock(queue_mu_);
      if (queue_.empty()) return;
    }
    drain();
  }

  // A window operation: carried out at once on the main thread, posted and
  // not awaited from any other.
  Status window_op(const std::string& label, std::function<void(GtkWindow*)> op) {
    auto run = [self = weak_from_this(), label, op = std::move(op)] {
      auto impl = self.lock();
      if (!impl) return;
      auto it = impl->windows_.find(label);
      if (it != impl->windows_.end()) op(GTK_WINDOW(it->second.window));
    };
    if (is_main_thread()) {
      drain_now();
      if (windows_.find(label) == windows_.end()) return Error{"window not found"};
      run();
      return ok_status();
    }
    if (closed_) return Error{"failed to send message to the event loop: the event loop is closed"};
    post(std::move(run));
    return ok_status();
  }

  // ---- windows

  Result<std::shared_ptr<Window>> build(const WindowAttributes& a);
  std::shared_ptr<Window> handle_for(const std::string& label);

  static void on_window_destroy(GtkWidget* widget, gpointer data) {
    guarded([&] { window_destroyed(widget, static_cast<GtkBackendImpl*>(data)); });
  }

  static void window_destroyed(GtkWidget* widget, GtkBackendImpl* impl) {
    std::string closed_label;
    for (auto it = impl->windows_.begin(); it != impl->windows_.end(); ++it) {
      if (it->second.window == widget) {
        const std::string label = it->first;
        closed_label = label;
        impl->windows_.erase(it);
        if (auto app = impl->app_.lock()) app->events().drop_webview(label);
        break;
      }
    }
    // The prompter window has no title bar to close it by, so the control
    // window takes the program with it.
    const bool control_closed = closed_label == "main";
    if ((impl->windows_.empty() || control_closed) && impl->loop_running_) {
      impl->closed_ = true;
      gtk_main_quit();
    }
  }

  // ---- page bridge

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* entry = static_cast<ViewTag*>(data);
    auto impl = entry->impl.lock();
    if (!impl) return FALSE;
    impl->handle_message(entry->label, value, reply);  // answers every message, never throws
    return TRUE;
  }

  void handle_message(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply) {
    JSCContext* js = jsc_value_get_context(value);
    auto reply_with = [self = weak_from_this(), reply = webkit_script_message_reply_ref(reply),
                       js = static_cast<JSCContext*>(g_object_ref(js))](InvokeResponse r) {
      auto finish = [reply, js, r = std::move(r)] {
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
        JSCValue* answer = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      };
      // On the main thread the reply is given even when the backend is gone,
      // so that its references are dropped.
      if (is_main_thread()) {
        guarded(finish);
      } else if (auto impl = self.lock()) {
        impl->post(std::move(finish));
      }
    };
    auto responder = std::make_shared<Responder>(std::move(reply_with));

    guarded([&] {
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
        auto it = windows_.find(label);
        const char* uri = it == windows_.end() ? nullptr : webkit_web_view_get_uri(it->second.view);
        invoke.origin = origin_of(uri ? uri : "");
        invoke.app = app_.lock();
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

  // Our windows show our own pages only. Another address is refused; one the
  // link opener's scope allows, followed by the user, goes to the desktop's
  // handler instead. A reload or a step through the history would throw the
  // control window's state away mid-show, so none is taken, whatever asked.
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* impl = static_cast<GtkBackendImpl*>(data);
    bool decided = false;
    guarded([&] {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string target = raw ? raw : "";
      const auto kind = webkit_navigation_action_get_navigation_type(action);
      const bool own = origin_of(target) == kApplicationOrigin;
      // history.go(0) and the like come as a plain load of the page shown.
      const auto* shown = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kShownUri));
      const bool reload = kind == WEBKIT_NAVIGATION_TYPE_RELOAD || kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD ||
                          (shown && target == shown);
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own && !reload) {
        webkit_policy_decision_use(decision);
        decided = true;
        return;
      }
      webkit_policy_decision_ignore(decision);
      decided = true;
      if (own || !webkit_navigation_action_is_user_gesture(action)) return;
      auto app = impl->app_.lock();
      const PermissionSet* permissions = app ? app->permissions() : nullptr;
      if (permissions && permissions->allows_url(target)) (void)impl->open_uri_now(target);
    });
    if (!decided) webkit_policy_decision_ignore(decision);  // the step failed before deciding
    return TRUE;
  }

  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                    guint, guint time, gpointer tag_data) {
    auto* point = static_cast<std::pair<int, int>*>(g_object_steal_data(G_OBJECT(widget), kPendingDrop));
    if (!point) return;  // data WebKit asked for itself
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::unique_ptr<std::pair<int, int>> at(point);
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** u = uris; u && *u; ++u) {
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      // Only local files, and only names the page can hold as text.
      if (path && g_utf8_validate(path, -1, nullptr) && path[0] == '/') paths.emplace_back(path);
      g_free(path);
    }
    g_strfreev(uris);
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (paths.empty()) return;
    auto* tag = static_cast<ViewTag*>(tag_data);
    auto impl = tag->impl.lock();
    if (!impl) return;
    guarded([&] { impl->files_dropped(tag->label, paths, at->first, at->second); });
  }

  void files_dropped(const std::string& label, const std::vector<std::string>& paths, int x, int y) {
    // The import takes the first file of a drop, and only the control window
    // imports: nothing else is made readable, and nothing else is read.
    if (label != "main" || paths.empty()) return;
    auto it = windows_.find(label);
    auto app = app_.lock();
    if (it == windows_.end() || !app) return;
    const std::string& first = paths.front();
    app->file_scope().allow_file(first);
    const std::string script = "window.__CORVELLA__&&window.__CORVELLA__.__drop([" + js_string(first) + "]," +
                               std::to_string(x) + "," + std::to_string(y) + ")";
    webkit_web_view_evaluate_javascript(it->second.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // Navigation, reload and new-window requests, the context menu and file drops.
  void keep_to_our_pages(WebKitWebView* view, const std::string& label) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkBackendImpl::on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                       if (event != WEBKIT_LOAD_COMMITTED) return;
                       g_object_set_data_full(G_OBJECT(v), kShownUri, g_strdup(webkit_web_view_get_uri(v)), g_free);
                     }),
                     nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
    g_signal_connect(view, "drag-motion", G_CALLBACK(&on_drag_motion), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drag_drop), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(&on_drag_leave), nullptr);
    g_signal_connect_data(
        view, "drag-data-received", G_CALLBACK(&on_drag_data_received), new ViewTag{weak_from_this(), label},
        [](gpointer data, GClosure*) { delete static_cast<ViewTag*>(data); }, GConnectFlags(0));
  }

  Status open_uri_now(const std::string& uri) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(nullptr, uri.c_str(), GDK_CURRENT_TIME, &error)) {
      std::string text = error ? error->message : "the address could not be opened";
      if (error) g_error_free(error);
      return Error{text};
    }
    return ok_status();
  }

  void pick_files_now(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) {
    auto it = windows_.find(request.window_label);
    GtkWindow* parent = it == windows_.end() ? nullptr : GTK_WINDOW(it->second.window);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title ? request.title->c_str() : "Open File", parent,
                                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request.multiple);
    for (auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      // GTK's own patterns match letter case exactly; a filter for "txt"
      // must offer Talk.TXT as well.
      gtk_file_filter_add_custom(
          filter, GTK_FILE_FILTER_DISPLAY_NAME,
          [](const GtkFileFilterInfo* info, gpointer data) -> gboolean {
            const auto* wanted = static_cast<const FileDialogFilter*>(data);
            return info->display_name && filter_matches(*wanted, info->display_name);
          },
          new FileDialogFilter(std::move(f)), [](gpointer data) { delete static_cast<FileDialogFilter*>(data); });
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
    auto* pending = new PendingDialog{std::move(done)};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(&on_dialog_response), pending,
        [](gpointer data, GClosure*) {
          // Gone without an answer (its window closed): a cancel.
          auto* p = static_cast<PendingDialog*>(data);
          answer_dialog(*p, std::vector<std::string>{});
          delete p;
        },
        GConnectFlags(0));
    gtk_widget_show(dialog);
  }

  void deliver_now(const Delivery& d) {
    auto it = windows_.find(d.webview_label);
    if (it == windows_.end()) return;
    std::string ids = "[";
    for (std::size_t i = 0; i < d.listener_ids.size(); ++i) {
      if (i) ids += ",";
      ids += std::to_string(d.listener_ids[i]);
    }
    ids += "]";
    const std::string script = "window.__CORVELLA__&&window.__CORVELLA__.__deliver(" + js_string(d.event) + "," + ids +
                               "," + js_string(d.payload_json) + ")";
    webkit_web_view_evaluate_javascript(it->second.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // ---- asset scheme

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    bool answered = false;
    guarded([&] {
      serve(static_cast<GtkBackendImpl*>(data), request);
      answered = true;
    });
    if (!answered) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the asset could not be served");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
    }
  }

  static void serve(GtkBackendImpl* impl, WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view path = uri ? uri : "";
    // The resolver wants the path with its query and fragment: everything
    // after the authority.
    if (auto scheme_end = path.find("://"); scheme_end != std::string_view::npos) {
      auto after = path.substr(scheme_end + 3);
      auto slash = after.find_first_of("/?#");
      path = slash == std::string_view::npos ? std::string_view() : after.substr(slash);
    }
    ServedAsset asset = impl->config_.serve_asset ? impl->config_.serve_asset(path) : ServedAsset{};
    auto* bytes = g_bytes_new(asset.body.data(), asset.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    // Without headers of its own a scheme response shows the page none.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // ---- automation (WebDriver)

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* impl = static_cast<GtkBackendImpl*>(data);
    impl->automation_ = true;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->config_.product_name.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackendImpl::on_automation_create_view), impl);
  }

  // The driver asks for a browsing context: hand it the control window,
  // rebuilt as a view that automation may drive.
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer data) {
    WebKitWebView* view = nullptr;
    guarded([&] { view = automation_view(session, data); });
    return view;
  }

  static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<GtkBackendImpl*>(data);
    auto it = impl->windows_.find("main");
    if (it != impl->windows_.end() && webkit_web_view_is_controlled_by_automation(it->second.view)) {
      return it->second.view;
    }
    if (it != impl->windows_.end()) {
      GtkWidget* old = it->second.window;
      impl->windows_.erase(it);
      if (auto app = impl->app_.lock()) app->events().drop_webview("main");
      g_signal_handlers_disconnect_by_data(old, impl);
      gtk_widget_destroy(old);
    }
    auto built = impl->build(impl->main_attributes_);
    if (!built) return nullptr;
    return impl->windows_["main"].view;
  }

  struct ViewTag {
    std::weak_ptr<GtkBackendImpl> impl;
    std::string label;
  };

  GtkPlatformConfig config_;
  std::vector<uint8_t> icon_data_;
  WebKitWebContext* context_ = nullptr;
  std::weak_ptr<App> app_;
  std::map<std::string, WindowEntry> windows_;  // main thread only
  WindowAttributes main_attributes_;
  bool automation_ = false;
  bool loop_running_ = false;
  std::atomic<bool> closed_{false};

  std::mutex queue_mu_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  bool draining_ = false;  // main thread only
};

namespace {

class GtkWindowHandle : public Window {
 public:
  GtkWindowHandle(std::weak_ptr<GtkBackendImpl> impl, std::string label)
      : impl_(std::move(impl)), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  Status unminimize() override {
    return op([](GtkWindow* w) { gtk_window_deiconify(w); });
  }
  Status show() override {
    return op([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
  }
  Status set_focus() override {
    return op([](GtkWindow* w) { gtk_window_present(w); });
  }
  Status set_decorations(bool on) override {
    return op([on](GtkWindow* w) { gtk_window_set_decorated(w, on); });
  }
  Status set_fullscreen(bool on) override {
    return op([on](GtkWindow* w) { on ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w); });
  }
  Status set_position(PhysicalPosition p) override {
    return op([p](GtkWindow* w) {
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      gtk_window_move(w, p.x / scale, p.y / scale);
    });
  }
  Status set_size(PhysicalSize s) override {
    return op([s](GtkWindow* w) {
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      gtk_window_resize(w, std::max(1, static_cast<int>(s.width) / scale),
                        std::max(1, static_cast<int>(s.height) / scale));
    });
  }
  Status set_always_on_top(bool on) override {
    return op([on](GtkWindow* w) { gtk_window_set_keep_above(w, on); });
  }

 private:
  Status op(std::function<void(GtkWindow*)> fn) {
    auto impl = impl_.lock();
    if (!impl) return Error{"failed to send message to the event loop: the event loop is closed"};
    return impl->window_op(label_, std::move(fn));
  }

  std::weak_ptr<GtkBackendImpl> impl_;
  std::string label_;
};

}  // namespace

std::shared_ptr<Window> GtkBackendImpl::handle_for(const std::string& label) {
  return std::make_shared<GtkWindowHandle>(weak_from_this(), label);
}

Result<std::shared_ptr<Window>> GtkBackendImpl::build(const WindowAttributes& a) {
  if (windows_.count(a.label)) return Error{"a webview with label `" + a.label + "` already exists"};
  if (a.label == "main") main_attributes_ = a;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = replace_all(std::string(kBridgeScript), "__CORVELLA_LABEL__", js_string(a.label));
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
  auto* tag = new ViewTag{weak_from_this(), a.label};
  g_signal_connect_data(
      content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
      G_CALLBACK(&GtkBackendImpl::on_script_message), tag,
      [](gpointer data, GClosure*) { delete static_cast<ViewTag*>(data); }, GConnectFlags(0));

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                   "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  // The pages are flat text on a solid background: drawn on the CPU they hold
  // far less memory per window and keep a steady frame rate without a GPU,
  // and no GL driver stands in the way of the show.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), a.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(a.width), static_cast<int>(a.height));
  if (a.min_width || a.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(a.min_width.value_or(0));
    hints.min_height = static_cast<int>(a.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), a.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), a.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), a.always_on_top);
  if (!a.always_on_top) gtk_window_set_keep_below(GTK_WINDOW(window), a.always_on_bottom);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), a.focus);
  gtk_window_set_role(GTK_WINDOW(window), a.label.c_str());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkBackendImpl::on_window_destroy), this);
  keep_to_our_pages(view, a.label);
  // A page (or a driver) closing its view closes the window around it.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }),
                   window);

  windows_[a.label] = WindowEntry{window, view};

  std::string url = a.url;
  while (!url.empty() && url.front() == '/') url.erase(url.begin());
  webkit_web_view_load_uri(view, (std::string(kOrigin) + url).c_str());

  gtk_widget_show(GTK_WIDGET(view));
  if (a.visible) {
    gtk_widget_show(window);
    if (a.focus) gtk_window_present(GTK_WINDOW(window));
  }
  return handle_for(a.label);
}

GtkBackend::GtkBackend(GtkPlatformConfig config) : impl_(std::make_shared<GtkBackendImpl>(std::move(config))) {
  impl_->init();
}

GtkBackend::~GtkBackend() = default;

void GtkBackend::attach(const AppHandle& app) { impl_->app_ = app; }

int GtkBackend::run_loop(std::function<void()> on_ready) {
  impl_->loop_running_ = true;
  if (on_ready) {
    auto* ready = new std::function<void()>(std::move(on_ready));
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          guarded(*static_cast<std::function<void()>*>(data));
          return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  gtk_main();
  impl_->closed_ = true;
  return 0;
}

std::shared_ptr<Window> GtkBackend::get_window(const std::string& label) {
  return impl_->on_main(
      [&]() -> std::shared_ptr<Window> { return impl_->windows_.count(label) ? impl_->handle_for(label) : nullptr; });
}

Result<std::shared_ptr<Window>> GtkBackend::build_window(const WindowAttributes& attributes) {
  if (impl_->closed_) return Error{"failed to send message to the event loop: the event loop is closed"};
  return impl_->on_main([&] { return impl_->build(attributes); });
}

namespace {

MonitorRecord record_of(GdkMonitor* monitor) {
  MonitorRecord r;
  const char* model = gdk_monitor_get_model(monitor);
  if (model) r.name = std::string(model);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  r.position = {g.x * scale, g.y * scale};
  r.size = {static_cast<uint32_t>(g.width * scale), static_cast<uint32_t>(g.height * scale)};
  GdkRectangle w;
  gdk_monitor_get_workarea(monitor, &w);
  r.work_area.position = {w.x * scale, w.y * scale};
  r.work_area.size = {static_cast<uint32_t>(w.width * scale), static_cast<uint32_t>(w.height * scale)};
  r.scale_factor = static_cast<double>(scale);
  return r;
}

}  // namespace

Result<std::vector<MonitorRecord>> GtkBackend::available_monitors() {
  return impl_->on_main([]() -> Result<std::vector<MonitorRecord>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Error{"no display"};
    std::vector<MonitorRecord> out;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) out.push_back(record_of(gdk_display_get_monitor(display, i)));
    return out;
  });
}

Result<std::optional<MonitorRecord>> GtkBackend::primary_monitor() {
  return impl_->on_main([]() -> Result<std::optional<MonitorRecord>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Error{"no display"};
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary) return std::optional<MonitorRecord>();
    return std::optional<MonitorRecord>(record_of(primary));
  });
}

Status GtkBackend::deliver(Delivery delivery) {
  if (impl_->closed_) return Error{"failed to send message to the event loop: the event loop is closed"};
  auto run = [self = std::weak_ptr<GtkBackendImpl>(impl_), d = std::move(delivery)] {
    if (auto impl = self.lock()) impl->deliver_now(d);
  };
  impl_->post(std::move(run));
  if (is_main_thread()) impl_->drain_now();
  return ok_status();
}

void GtkBackend::pick_files(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) {
  if (impl_->closed_) {
    done(Error{"failed to send message to the event loop: the event loop is closed"});
    return;
  }
  // Shown from the loop, never awaited: the answer comes from the dialog's
  // response, with the loop running all along.
  impl_->post(
      [self = std::weak_ptr<GtkBackendImpl>(impl_), request = std::move(request), done = std::move(done)]() mutable {
        if (auto impl = self.lock()) impl->pick_files_now(std::move(request), std::move(done));
      });
  if (is_main_thread()) impl_->drain_now();
}

Status GtkBackend::open_uri(const std::string& uri) {
  if (impl_->closed_) return Error{"failed to send message to the event loop: the event loop is closed"};
  return impl_->on_main([&] { return impl_->open_uri_now(uri); });
}

Result<std::filesystem::path> GtkBackend::resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
  return exe.parent_path();
}

}  // namespace corvella::platform::gtk

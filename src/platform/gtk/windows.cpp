#include "platform/gtk/windows.hpp"

#include <algorithm>
#include <functional>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/context_menu.hpp"
#include "platform/gtk/desktop_drops.hpp"
#include "platform/gtk/navigation_policy.hpp"
#include "platform/gtk/page_bridge.hpp"

namespace corvella::platform::gtk {
namespace {

constexpr const char* kOrigin = "corvella://localhost/";

void window_destroyed(Shell& shell, GtkWidget* widget) {
  auto it = std::find_if(shell.windows.begin(), shell.windows.end(),
                         [&](const auto& entry) { return entry.second.window.get() == widget; });
  // Not ours any more: closed by the backend itself, which has seen to it.
  if (it == shell.windows.end()) return;
  const std::string label = it->first;
  const bool closing_quits = it->second.attributes.closing_quits;
  shell.windows.erase(it);
  if (auto app = shell.app.lock()) app->events().drop_webview(label);
  if ((shell.windows.empty() || closing_quits) && shell.loop) {
    shell.closed = true;
    g_main_loop_quit(shell.loop);
  }
}

void on_window_destroy(GtkWidget* widget, gpointer data) {
  guarded("window destroy", [&] {
    if (auto shell = static_cast<ShellRef*>(data)->shell.lock()) window_destroyed(*shell, widget);
  });
}

// A window operation: carried out at once on the main thread, posted and not
// awaited from any other.
Status window_op(const std::shared_ptr<Shell>& shell, const std::string& label, std::function<void(GtkWindow*)> op) {
  auto run = [weak = std::weak_ptr<Shell>(shell), label, op = std::move(op)] {
    auto live = weak.lock();
    if (!live) return;
    if (WindowEntry* entry = live->find(label)) op(GTK_WINDOW(entry->window.get()));
  };
  if (is_main_thread()) {
    shell->queue.drain_now();
    if (!shell->find(label)) return Error{"window not found"};
    run();
    return ok_status();
  }
  if (shell->closed) return Error{kLoopClosedText};
  shell->queue.post(std::move(run));
  return ok_status();
}

class GtkWindowHandle : public Window {
 public:
  GtkWindowHandle(std::weak_ptr<Shell> shell, std::string label) : shell_(std::move(shell)), label_(std::move(label)) {}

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
    auto shell = shell_.lock();
    if (!shell) return Error{kLoopClosedText};
    return window_op(shell, label_, std::move(fn));
  }

  std::weak_ptr<Shell> shell_;
  std::string label_;
};

ObjectRef<WebKitWebView> new_web_view(Shell& shell, WebKitUserContentManager* content) {
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context.get(), "user-content-manager",
                                   content, "is-controlled-by-automation", shell.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  // The pages are flat text on a solid background: drawn on the CPU they hold
  // far less memory per window and keep a steady frame rate without a GPU,
  // and no GL driver stands in the way of the show.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Ours from here; the window it goes into takes a reference of its own.
  return ObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
}

ObjectRef<GtkWidget> new_window(const WindowAttributes& a) {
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
  // GTK keeps a toplevel until it is destroyed; this is a reference of ours
  // besides, so the entry's pointer stays good until the entry goes.
  return share_object(window);
}

void close_window_of(WebKitWebView* view, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
}

}  // namespace

std::shared_ptr<Window> window_handle(const std::shared_ptr<Shell>& shell, const std::string& label) {
  return std::make_shared<GtkWindowHandle>(shell, label);
}

Result<std::shared_ptr<Window>> build_window(const std::shared_ptr<Shell>& shell, const WindowAttributes& a) {
  if (shell->find(a.label)) return Error{"a webview with label `" + a.label + "` already exists"};
  if (a.automation_target) shell->automation_window = a;

  auto content = bridge_content(shell, a.label);
  ObjectRef<WebKitWebView> view = new_web_view(*shell, content.get());
  ObjectRef<GtkWidget> window = new_window(a);
  WebKitWebView* v = view.get();
  GtkWidget* w = window.get();
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(v));
  connect_owned(w, "destroy", G_CALLBACK(&on_window_destroy), std::make_unique<ShellRef>(ShellRef{shell}));
  keep_to_our_pages(v, shell);
  trim_context_menu(v);
  take_file_drops(v, shell, a.label);
  // A page (or a driver) closing its view closes the window around it.
  g_signal_connect(v, "close", G_CALLBACK(&close_window_of), nullptr);

  shell->windows[a.label] = WindowEntry{std::move(window), std::move(view), a};

  std::string url = a.url;
  while (!url.empty() && url.front() == '/') url.erase(url.begin());
  webkit_web_view_load_uri(v, (std::string(kOrigin) + url).c_str());

  gtk_widget_show(GTK_WIDGET(v));
  if (a.visible) {
    gtk_widget_show(w);
    if (a.focus) gtk_window_present(GTK_WINDOW(w));
  }
  return window_handle(shell, a.label);
}

void discard_window(Shell& shell, const std::string& label) {
  auto it = shell.windows.find(label);
  if (it == shell.windows.end()) return;
  // Out of the table first: its destroy handler then finds nothing to act on.
  ObjectRef<GtkWidget> window = std::move(it->second.window);
  shell.windows.erase(it);
  if (auto app = shell.app.lock()) app->events().drop_webview(label);
  gtk_widget_destroy(window.get());
}

}  // namespace corvella::platform::gtk

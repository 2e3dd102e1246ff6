#include "platform/gtk/gtk_backend.hpp"

#include <filesystem>

#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/automation.hpp"
#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/file_dialog.hpp"
#include "platform/gtk/frame_guard_loader.hpp"
#include "platform/gtk/monitors.hpp"
#include "platform/gtk/page_bridge.hpp"
#include "platform/gtk/recent_files.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/gtk/toolkit.hpp"
#include "platform/gtk/windows.hpp"

namespace corvella::platform::gtk {
namespace {

void set_default_icon(Shell& shell) {
  if (shell.config.default_icon_rgba.size() != 16 * 16 * 4) return;
  // GDK borrows the pixels for as long as the icon lives.
  shell.icon_data = shell.config.default_icon_rgba;
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_data(shell.icon_data.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4, nullptr, nullptr);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

}  // namespace

GtkBackend::GtkBackend(GtkPlatformConfig config) : shell_(std::make_shared<Shell>(std::move(config))) {
  // Both windows show one local page: nothing is ever navigated back to or
  // fetched again, so the engine's page and object caches only cost memory.
  shell_->context = ObjectRef<WebKitWebContext>::adopt(webkit_web_context_new());
  WebKitWebContext* context = shell_->context.get();
  load_frame_guard(context);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_asset_scheme(context, shell_->config.serve_asset);
  serve_automation(context, shell_);
  set_default_icon(*shell_);
  g_set_prgname(shell_->config.application_id.c_str());
  g_set_application_name(shell_->config.product_name.c_str());
  keep_no_recent_files();
}

GtkBackend::~GtkBackend() = default;

void GtkBackend::attach(const AppHandle& app) { shell_->app = app; }

int GtkBackend::run_loop(std::function<void()> on_ready) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  shell_->loop = loop;
  if (on_ready) {
    using Ready = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          guarded("the loop's ready step", *static_cast<Ready*>(data));
          return G_SOURCE_REMOVE;
        },
        new Ready(std::move(on_ready)), &delete_boxed<Ready>);
  }
  // Not gtk_main: on its way out, gtk_main writes the desktop's list of
  // recently used files back from this process's stale copy, dropping what
  // other programs added meanwhile. The one other thing it does on its way
  // out, handing the clipboard to the desktop's clipboard keeper, is done
  // here.
  g_main_loop_run(loop);
  shell_->loop = nullptr;
  g_main_loop_unref(loop);
  shell_->closed = true;
  keep_clipboard_after_exit();
  return 0;
}

std::shared_ptr<Window> GtkBackend::get_window(const std::string& label) {
  return shell_->queue.on_main(
      [&]() -> std::shared_ptr<Window> { return shell_->find(label) ? window_handle(shell_, label) : nullptr; });
}

Result<std::shared_ptr<Window>> GtkBackend::build_window(const WindowAttributes& attributes) {
  if (shell_->closed) return Error{kLoopClosedText};
  return shell_->queue.on_main([&] { return gtk::build_window(shell_, attributes); });
}

Result<std::vector<MonitorRecord>> GtkBackend::available_monitors() {
  return shell_->queue.on_main([] { return monitor_records(); });
}

Result<std::optional<MonitorRecord>> GtkBackend::primary_monitor() {
  return shell_->queue.on_main([] { return primary_monitor_record(); });
}

Status GtkBackend::deliver(Delivery delivery) {
  if (shell_->closed) return Error{kLoopClosedText};
  shell_->queue.post([weak = std::weak_ptr<Shell>(shell_), d = std::move(delivery)] {
    auto shell = weak.lock();
    WindowEntry* entry = shell ? shell->find(d.webview_label) : nullptr;
    if (entry) deliver_to_page(entry->view.get(), d);
  });
  if (is_main_thread()) shell_->queue.drain_now();
  return ok_status();
}

void GtkBackend::pick_files(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) {
  if (shell_->closed) {
    done(Error{kLoopClosedText});
    return;
  }
  // Shown from the loop, never awaited: the answer comes from the dialog's
  // response, with the loop running all along.
  shell_->queue.post(
      [weak = std::weak_ptr<Shell>(shell_), request = std::move(request), done = std::move(done)]() mutable {
        auto shell = weak.lock();
        if (!shell) return;
        WindowEntry* entry = shell->find(request.window_label);
        GtkWindow* parent = entry ? GTK_WINDOW(entry->window.get()) : nullptr;
        show_file_dialog(parent, std::move(request), std::move(done));
      });
  if (is_main_thread()) shell_->queue.drain_now();
}

Status GtkBackend::open_uri(const std::string& uri) {
  if (shell_->closed) return Error{kLoopClosedText};
  return shell_->queue.on_main([&] { return show_uri(uri); });
}

Result<std::filesystem::path> GtkBackend::resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
  return exe.parent_path();
}

}  // namespace corvella::platform::gtk

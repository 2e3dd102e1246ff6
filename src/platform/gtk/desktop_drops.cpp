/*
 * Takes over desktop file drags on a web view. drag-motion and drag-leave are claimed only for
 * drags that offer a URI list. On drag-drop the drop point is stored on the widget and the data is
 * requested. drag-data-received takes that point back, turns the URIs into local absolute UTF-8
 * paths, finishes the drag and hands the paths to the application. The paths the application takes
 * are replayed into the page. Other drags fall through to WebKit's handlers.
 */
#include "platform/gtk/desktop_drops.hpp"

#include <utility>
#include <vector>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/page_bridge.hpp"
#include "platform/gtk/toolkit.hpp"

namespace corvella::platform::gtk {
namespace {

constexpr const char* kUriList = "text/uri-list";
// Key under which the drop point waits on the widget between drag-drop and drag-data-received.
constexpr const char* kPendingDrop = "corvella-pending-drop";

using DropPoint = std::pair<int, int>;

bool offers_files(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    // A drag counts as a file drag when any of its targets is a URI list.
    if (gdk_atom_name_equals(GDK_POINTER_TO_ATOM(t->data), kUriList)) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!offers_files(context)) return FALSE;
  // Returning TRUE claims the drag, so WebKit's own handler does not see it.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  if (!offers_files(context)) return FALSE;
  // Where it was let go; the data arrives in drag-data-received.
  g_object_set_data_full(G_OBJECT(widget), kPendingDrop, new DropPoint(x, y), &delete_boxed<DropPoint>);
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  // Only file drags are kept from WebKit's drag-leave handling; other drags reach it unchanged.
  if (offers_files(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

void files_dropped(Shell& shell, const std::string& label, const std::vector<std::string>& paths, DropPoint at) {
  WindowEntry* entry = shell.find(label);
  auto app = shell.app.lock();
  // Nothing happens when the window or the application is gone, or when the window does not take
  // file drops.
  if (!entry || !app || !entry->attributes.takes_file_drops) return;
  const auto taken = app->files_dropped(paths);
  // Only the paths the application took are replayed, at the point where the drop was let go.
  if (!taken.empty()) replay_drop(entry->view.get(), taken, at.first, at.second);
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer ref_data) {
  // Stealing takes the point off the widget without freeing it; the unique_ptr frees it here.
  std::unique_ptr<DropPoint> at(static_cast<DropPoint*>(g_object_steal_data(G_OBJECT(widget), kPendingDrop)));
  if (!at) return;  // data WebKit asked for itself
  // Keeps WebKit from handling the file data itself.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) {
    // URIs that don't name a local file give null and are skipped.
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    // Only local files, and only names the page can hold as text.
    if (path && g_utf8_validate(path, -1, nullptr) && path[0] == '/') paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  // The drag counts as a success only when a path survived; FALSE asks for no delete, so this is a
  // copy.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (paths.empty()) return;
  auto* ref = static_cast<ViewRef*>(ref_data);
  auto shell = ref->shell.lock();
  if (!shell) return;
  // Runs under guarded because the application's own code may throw.
  guarded("desktop drop", [&] { files_dropped(*shell, ref->label, paths, *at); });
}

}  // namespace

void take_file_drops(WebKitWebView* view, const std::shared_ptr<Shell>& shell, const std::string& label) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(&on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drag_drop), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(&on_drag_leave), nullptr);
  // The connection owns this ViewRef, which holds the shell weakly and the window's label.
  connect_owned(view, "drag-data-received", G_CALLBACK(&on_drag_data_received),
                std::make_unique<ViewRef>(ViewRef{shell, label}));
}

}  // namespace corvella::platform::gtk

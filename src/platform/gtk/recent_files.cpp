#include "platform/gtk/recent_files.hpp"

#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace corvella::platform::gtk {
namespace {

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

}  // namespace

void keep_no_recent_files() {
  // The class of the desktop's one list outlives every window; its "changed"
  // handler is where the list is written (and reread) while the loop runs.
  auto* klass = static_cast<GtkRecentManagerClass*>(g_type_class_ref(GTK_TYPE_RECENT_MANAGER));
  klass->changed = &forget_own_recent_files;
}

}  // namespace corvella::platform::gtk

/*
 * Thin wrappers over GTK, GDK and WebKitGTK: start-up on the X11 backend only, atom name
 * comparison, JSON quoting for scripts, page script evaluation with no result, opening an address
 * through the desktop, and handing clipboard contents on at exit.
 */
#include "platform/gtk/toolkit.hpp"

#include <cstring>

#include "json/compact_writer.hpp"
#include "platform/gtk/gtk_backend.hpp"

namespace corvella::platform::gtk {

bool init_toolkit() {
  // Only under X11 may a client place its own windows, and placing the
  // prompter window is the job.
  gdk_set_allowed_backends("x11");
  // Null argc and argv mean no command-line options are read; false when no display could be
  // opened.
  return gtk_init_check(nullptr, nullptr);
}

bool gdk_atom_name_equals(GdkAtom atom, const char* name) {
  gchar* text = gdk_atom_name(atom);
  const bool same = text && std::strcmp(text, name) == 0;
  // gdk_atom_name hands back a new string, freed here whether or not it matched.
  g_free(text);
  return same;
}

std::string js_string(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

void run_page_script(WebKitWebView* view, const std::string& script) {
  // The null callback drops the script's result and any error.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Status show_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(nullptr, uri.c_str(), GDK_CURRENT_TIME, &error)) {
    std::string text = error ? error->message : "the address could not be opened";
    if (error) g_error_free(error);
    return Error{text};
  }
  return ok_status();
}

void keep_clipboard_after_exit() {
  GSList* displays = gdk_display_manager_list_displays(gdk_display_manager_get());
  for (GSList* it = displays; it; it = it->next) {
    gtk_clipboard_store(gtk_clipboard_get_for_display(GDK_DISPLAY(it->data), GDK_SELECTION_CLIPBOARD));
  }
  // Frees only the list; the displays in it are not owned here.
  g_slist_free(displays);
}

}  // namespace corvella::platform::gtk

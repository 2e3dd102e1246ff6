#pragma once

#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/result.hpp"

namespace corvella::platform::gtk {

// Small helpers over the toolkit's ways.

// Whether a GDK atom has this name.
bool gdk_atom_name_equals(GdkAtom atom, const char* name);

// `text` as a JavaScript string literal.
std::string js_string(std::string_view text);

// Runs a script in the page of `view`, not waiting for its result.
void run_page_script(WebKitWebView* view, const std::string& script);

// Hands an address to the desktop's handler for it; the toolkit's text when
// it can't.
Status show_uri(const std::string& uri);

// Leaves what this program put on the clipboard to the desktop's clipboard
// keeper, where there is one, so that it can still be pasted once the
// program has ended. Main thread, after the loop.
void keep_clipboard_after_exit();

}  // namespace corvella::platform::gtk

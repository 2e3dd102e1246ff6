#pragma once

#include <webkit2/webkit2.h>

namespace corvella::platform::gtk {

// Keeps to the context-menu entries that can neither leave the page nor
// reload it (a reload would lose the control window's whole state mid-show);
// with none left, no menu shows.
void trim_context_menu(WebKitWebView* view);

}  // namespace corvella::platform::gtk

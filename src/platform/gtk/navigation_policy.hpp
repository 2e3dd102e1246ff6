#pragma once

#include <memory>

#include "platform/gtk/shell.hpp"

namespace corvella::platform::gtk {

// Our windows show our own pages only. Another address is refused; one the
// link opener's scope allows, followed by the user, goes to the desktop's
// handler instead. A reload or a step through the history would throw the
// control window's state away mid-show, so none is taken, whatever asked.
void keep_to_our_pages(WebKitWebView* view, const std::shared_ptr<Shell>& shell);

}  // namespace corvella::platform::gtk

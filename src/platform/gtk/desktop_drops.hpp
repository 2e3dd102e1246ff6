#pragma once

#include <memory>
#include <string>

#include "platform/gtk/shell.hpp"

namespace corvella::platform::gtk {

// Files dropped from the desktop.
//
// WebKit hands an operating-system file drop to the page without its files
// (dataTransfer.files stays empty) and, where the page does not cancel it,
// navigates the window to the file. So file drags are ours, on every window:
// on one that takes drops, the application is offered the drop's files
// (App::files_dropped) and the page's bridge replays the drop, as DOM drag
// events whose dataTransfer holds the files the application handed back; on
// any other the drop ends there. Other drags (text, links) stay WebKit's.
void take_file_drops(WebKitWebView* view, const std::shared_ptr<Shell>& shell, const std::string& label);

}  // namespace corvella::platform::gtk

#pragma once

#include <memory>
#include <string>

#include "platform/gtk/shell.hpp"

namespace corvella::platform::gtk {

// Builds a window with its web view showing one of our pages, with the page
// bridge, the navigation policy, the trimmed context menu and desktop drops
// in place. Main thread.
Result<std::shared_ptr<Window>> build_window(const std::shared_ptr<Shell>& shell, const WindowAttributes& attributes);

// The handle through which the application moves and shows a window.
std::shared_ptr<Window> window_handle(const std::shared_ptr<Shell>& shell, const std::string& label);

// Closes a window as the backend's own step (automation replacing it): its
// listeners go, and none of the consequences of the operator closing it
// follows. Main thread.
void discard_window(Shell& shell, const std::string& label);

}  // namespace corvella::platform::gtk

#pragma once

#include <memory>

#include "platform/gtk/shell.hpp"

namespace corvella::platform::gtk {

// WebDriver. Automation is always allowed: WebKit only starts a session when
// its driver set up the inspector server, so normal runs open nothing. A
// session is handed the window the application marked as the automation
// target, rebuilt as a view that automation may drive; every view built
// after the session started is one.
void serve_automation(WebKitWebContext* context, const std::shared_ptr<Shell>& shell);

}  // namespace corvella::platform::gtk

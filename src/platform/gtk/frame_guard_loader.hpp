#pragma once

#include <webkit2/webkit2.h>

namespace corvella::platform::gtk {

// Loads the web-process extension that keeps the page bridge to the top
// document of each view (frame_guard/), from beside the executable. Without
// it frames inside the page could reach the bridge: that is said on
// standard error, and the program runs on.
void load_frame_guard(WebKitWebContext* context);

}  // namespace corvella::platform::gtk

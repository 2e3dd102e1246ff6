#pragma once

#include "platform/app.hpp"

namespace corvella::platform {

// The platform's plug-ins, one file each.

// Events (event_plugin.cpp): `listen`, `unlisten`, `emit` and `emit_to` over
// the application's listener registry. Every application has it, ahead of
// the plug-ins it registers.
Plugin event_plugin();

// The native dialogs (dialog_plugin.cpp): `open` shows the open-file dialog
// and adds every chosen path to the file-access scope before the page hears
// of it.
Plugin dialog_plugin();

// File access (fs_plugin.cpp): `read_file` answers a picked file's bytes,
// read off the main thread; any path outside the scope is refused untouched.
// It also takes files dropped from the desktop on a window that accepts
// them: the import reads the first file of a drop, so that one alone is
// made readable and handed to the page.
Plugin fs_plugin();

// The link opener (opener_plugin.cpp): `open_url` hands an address that the
// URL scope allows to the desktop's handler.
Plugin opener_plugin();

}  // namespace corvella::platform

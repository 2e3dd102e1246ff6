#pragma once

namespace corvella::platform::gtk {

// Nothing of a picked file outlives the import.
//
// The file chooser hands every pick to the desktop's recently-used list,
// which writes it to recently-used.xbel and shows it under "Recent" the next
// time. Switching recent files off in the settings is no way out: the list
// then writes itself back empty, wiping every other program's entries. So
// this process's list never writes (nor rereads) the file, and drops from
// memory whatever this program added, leaving the desktop's list as it was.
//
// This covers the writes made while the program runs. The list is also
// written once more when gtk_main returns, from a copy that may be long out
// of date; the backend runs a loop of its own for that reason.
void keep_no_recent_files();

}  // namespace corvella::platform::gtk

#pragma once

#include <functional>

#include <gtk/gtk.h>

#include "platform/backend.hpp"

namespace corvella::platform::gtk {

// Shows an open-file dialog, modal to `parent` (may be null), and calls
// `done` once from its answer; a dialog gone without one (its window
// closed) answers as cancelled. Main thread; the loop runs meanwhile.
void show_file_dialog(GtkWindow* parent, FileDialogRequest request, std::function<void(FileDialogAnswer)> done);

}  // namespace corvella::platform::gtk

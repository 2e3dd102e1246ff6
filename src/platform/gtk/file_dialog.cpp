/*
 * Shows a GTK open-file chooser and reports its answer once through a callback. The callback lives
 * in a PendingDialog owned by the response connection. on_dialog_response hands it the chosen
 * filenames, empty unless the dialog was accepted, and then destroys the dialog. If the dialog
 * goes without a response, the PendingDialog's destructor answers with an empty list. Each
 * requested filter becomes a custom filter that matches display names through filter_matches.
 */
#include "platform/gtk/file_dialog.hpp"

#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/gobject.hpp"

namespace corvella::platform::gtk {
namespace {

// Answers a file chooser from its response signal, or as a cancel when it
// goes without one; owned by the connection.
class PendingDialog {
 public:
  explicit PendingDialog(std::function<void(FileDialogAnswer)> done) : done_(std::move(done)) {}
  PendingDialog(const PendingDialog&) = delete;
  PendingDialog& operator=(const PendingDialog&) = delete;
  // A dialog gone without a response is answered here as cancelled; if answer already ran, done_
  // is empty and nothing happens.
  ~PendingDialog() { answer(std::vector<std::string>{}); }

  void answer(FileDialogAnswer answer) {
    // The callback is taken out and cleared before it runs, so a second call to answer, the
    // destructor's included, finds nothing and `done` runs at most once.
    auto done = std::move(done_);
    done_ = nullptr;
    // Guarded, because `done` may throw and the exception must not unwind into GTK.
    if (done) guarded("the file dialog's answer", [&] { done(std::move(answer)); });
  }

 private:
  std::function<void(FileDialogAnswer)> done_;
};

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  std::vector<std::string> paths;
  // Any other response, such as cancel or closing the window, answers with an empty list.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) paths.emplace_back(static_cast<const char*>(f->data));
    // The list and its strings belong to the caller and are freed once copied.
    g_slist_free_full(files, g_free);
  }
  static_cast<PendingDialog*>(data)->answer(std::move(paths));
  // The answer comes before the destroy, so the callback runs while the dialog still exists.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean filter_accepts(const GtkFileFilterInfo* info, gpointer data) {
  const auto* wanted = static_cast<const FileDialogFilter*>(data);
  // A file with no display name is never offered.
  return info->display_name && filter_matches(*wanted, info->display_name);
}

}  // namespace

void show_file_dialog(GtkWindow* parent, FileDialogRequest request, std::function<void(FileDialogAnswer)> done) {
  // "Open File" when the request has no title.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title ? request.title->c_str() : "Open File", parent,
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Closing the parent destroys the dialog too, and it then answers as cancelled.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // Local only, so every name the dialog gives back is a file system path.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request.multiple);
  for (auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // GTK's own patterns match letter case exactly; a filter for "txt" must
    // offer Talk.TXT as well.
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, &filter_accepts,
                               new FileDialogFilter(std::move(f)), &delete_boxed<FileDialogFilter>);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  // Connected before the dialog is shown, so no response can be missed.
  connect_owned(dialog, "response", G_CALLBACK(&on_dialog_response), std::make_unique<PendingDialog>(std::move(done)));
  gtk_widget_show(dialog);
}

}  // namespace corvella::platform::gtk

#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.hpp"
#include "platform/geometry.hpp"
#include "platform/result.hpp"
#include "platform/window.hpp"

namespace corvella::platform {

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" offers every file
};

// An open-file dialog as a page asks for it.
struct FileDialogRequest {
  std::string window_label;  // the dialog is modal to this window
  bool multiple = false;
  std::optional<std::string> title;
  std::vector<FileDialogFilter> filters;
};

// The chosen paths (one unless several were asked for), or none when the
// operator cancelled; an error when the choice cannot be answered.
using FileDialogAnswer = Result<std::vector<std::string>>;

// Whether a file name passes a filter: its extension, in any letter case,
// is one of the filter's (a filter for "txt" offers Talk.TXT).
bool filter_matches(const FileDialogFilter& filter, std::string_view file_name);

// Everything that touches the desktop: one implementation per platform
// (gtk/) and an in-memory double (testing/). Nothing above it knows which.
// Every method may be called from any thread; queries are answered on the
// caller's thread (marshalled to the event loop where the toolkit needs it).
class Backend {
 public:
  virtual ~Backend() = default;

  virtual std::shared_ptr<Window> get_window(const std::string& label) = 0;
  virtual Result<std::shared_ptr<Window>> build_window(const WindowAttributes& attributes) = 0;

  virtual Result<std::vector<MonitorRecord>> available_monitors() = 0;
  virtual Result<std::optional<MonitorRecord>> primary_monitor() = 0;

  // Hands one delivery to a web view. Never waits for the main thread:
  // from another thread it is posted, in FIFO order with every other one.
  virtual Status deliver(Delivery delivery) = 0;

  virtual Result<std::filesystem::path> resource_dir() = 0;

  // Shows an open-file dialog and calls `done` once with the answer, on the
  // main thread, from the dialog's own answer (the loop keeps running while
  // it is open). The base has no dialog and answers with an error.
  virtual void pick_files(FileDialogRequest request, std::function<void(FileDialogAnswer)> done);

  // Hands an address to the desktop's handler for it (browser, mail program).
  virtual Status open_uri(const std::string& uri);

  // Starts a detached thread with the platform's default stack; the error
  // is the operating system's.
  virtual Status spawn_detached(std::function<void()> body);
};

}  // namespace corvella::platform

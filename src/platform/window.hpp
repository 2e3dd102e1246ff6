#pragma once

#include <optional>
#include <string>

#include "platform/geometry.hpp"
#include "platform/result.hpp"

namespace corvella::platform {

// What a new window is built with. Sizes are logical units; anything left
// alone keeps the builder's default.
struct WindowAttributes {
  std::string label;
  std::string url = "index.html";  // an asset path of the application
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool zoom_hotkeys_enabled = false;
  // What the application decides about the window, which the desktop layer
  // carries out: closing it ends the event loop; files dropped on it from
  // the desktop are offered to the plug-ins (App::files_dropped); a WebDriver
  // session is handed this window, rebuilt as one that automation may drive.
  bool closing_quits = false;
  bool takes_file_drops = false;
  bool automation_target = false;
};

// A live window with its web view. Called from the main thread an operation
// is carried out at once; from any other thread it is posted to the event
// loop and not awaited, so its only failure there is a message that cannot
// be delivered.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_decorations(bool on) = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Status set_position(PhysicalPosition position) = 0;  // outer top-left corner
  virtual Status set_size(PhysicalSize size) = 0;              // inner size
  virtual Status set_always_on_top(bool on) = 0;
};

}  // namespace corvella::platform

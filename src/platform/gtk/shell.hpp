#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/app.hpp"
#include "platform/gtk/gobject.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/main_queue.hpp"
#include "platform/window.hpp"

namespace corvella::platform::gtk {

inline constexpr const char* kLoopClosedText = "failed to send message to the event loop: the event loop is closed";

// One of our windows with its web view, and what it was built with.
struct WindowEntry {
  ObjectRef<GtkWidget> window;
  ObjectRef<WebKitWebView> view;
  WindowAttributes attributes;
};

// What the parts of the backend share. Each part is a file of its own
// (windows, page bridge, navigation policy, context menu, desktop drops, file
// dialog, asset scheme, automation); the state that more than one of them
// reads or writes lives here. Besides sharing it, the parts call each other
// only where one sets up or drives another:
//   - the backend starts the parts and hands them its requests;
//   - windows, building a window, sets the page bridge, the navigation
//     policy, the context menu and desktop drops on its view;
//   - automation builds and discards windows for a WebDriver session;
//   - desktop drops replay a drop to the page through the page bridge.
// Toolkit callbacks hold the shell weakly (`ShellRef`, `ViewRef`), never by a
// bare pointer: a callback that outlives it finds it gone.
struct Shell {
  explicit Shell(GtkPlatformConfig c) : config(std::move(c)) {}
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  WindowEntry* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }

  const GtkPlatformConfig config;
  std::vector<uint8_t> icon_data;  // the default icon's pixels, which GDK borrows
  ObjectRef<WebKitWebContext> context;
  std::weak_ptr<App> app;
  MainQueue queue;
  // Main thread only from here on.
  std::map<std::string, WindowEntry> windows;
  // What the window a WebDriver session drives was built with, once built.
  std::optional<WindowAttributes> automation_window;
  bool automation = false;  // a session has started: views are built for it
  GMainLoop* loop = nullptr;  // the loop that run_loop runs, while it runs
  std::atomic<bool> closed{false};
};

// Handed to toolkit callbacks (owned by their connection).
struct ShellRef {
  std::weak_ptr<Shell> shell;
};

// The same, for a callback of one window's web view.
struct ViewRef {
  std::weak_ptr<Shell> shell;
  std::string label;
};

}  // namespace corvella::platform::gtk

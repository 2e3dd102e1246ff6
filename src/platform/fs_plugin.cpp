#include <new>
#include <string>
#include <vector>

#include "platform/arguments.hpp"
#include "platform/file_read.hpp"
#include "platform/plugins.hpp"

namespace corvella::platform {
namespace {

bool read_file(Invoke& invoke) {
  auto path_arg = extract_string_arg({"read_file", "path", invoke});
  if (!path_arg) return invoke.responder->reject(invalid_args_text("path", "read_file", "expected a text")), true;
  const std::string& path = path_arg.value();
  AppHandle app = invoke.app;
  if (!app) return invoke.responder->reject("the application is not running"), true;
  // Decided on the text alone: a path outside the scope is never looked at.
  auto picked = app->file_scope().picked(path);
  if (!picked) {
    return invoke.responder->reject("forbidden path: " + path + " (only files chosen in the open dialog can be read)"),
           true;
  }
  auto responder = invoke.responder;
  Status spawned = app->backend().spawn_detached([path, picked = *picked, responder] {
    try {
      auto bytes = read_picked_file(path, picked);
      if (bytes) {
        responder->resolve_bytes(std::move(bytes).value());
      } else {
        responder->reject(bytes.error());
      }
    } catch (const std::bad_alloc&) {
      responder->reject("Not enough memory to read " + path);
    }
  });
  if (!spawned) responder->reject(spawned.error());
  return true;
}

// The operator chose these files by dropping them, as by picking them in the
// open dialog. The import takes the first file of a drop: nothing else is
// made readable, and nothing else is handed on.
std::vector<std::string> take_dropped_files(App& app, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  app.file_scope().allow_file(paths.front());
  return {paths.front()};
}

}  // namespace

Plugin fs_plugin() {
  return Plugin{"fs",
                [](const std::string& command, Invoke& invoke) {
                  if (command == "read_file") return read_file(invoke);
                  return false;
                },
                &take_dropped_files};
}

}  // namespace corvella::platform

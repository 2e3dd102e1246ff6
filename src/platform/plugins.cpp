/*
 * Implements the dialog, fs and opener plugins, each a Plugin whose handler returns true once it
 * has taken an invoke, whether it answered at once or left its responder with work still running.
 * Arguments come from the invoke's JSON object payload; a bytes payload or a non-object reads as
 * no arguments. The dialog and the read are tied through the application's file scope: paths the
 * dialog returns are allowed there before the page is answered. read_file first checks the path
 * text against that scope, and read_picked_file then opens the path and requires the opened file
 * to match the identity recorded for the pick.
 */
#include "platform/plugins.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "json/compact_writer.hpp"
#include "json/utf8.hpp"

namespace corvella::platform {
namespace {

std::string os_error(int code) {
  char buffer[256];
  // This GNU form of strerror_r returns the message, which need not be in `buffer`, so the
  // returned pointer is used; code 2 gives "No such file or directory (os error 2)".
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

// For example ("path", "read_file", "expected a text") gives "invalid args `path` for command
// `read_file`: expected a text".
std::string invalid_args(const std::string& name, const std::string& command, const std::string& why) {
  return "invalid args `" + name + "` for command `" + command + "`: " + why;
}

// Null stands for "no arguments" and makes each caller refuse the call.
const Json* args_of(const Invoke& invoke) {
  if (invoke.has_bytes_payload()) return nullptr;
  const auto& json = std::get<Json>(invoke.payload);
  return json.is_object() ? &json : nullptr;
}

// The text argument `key`, or nothing when it is missing or not a text.
std::optional<std::string> text_arg(const Invoke& invoke, const char* key) {
  const Json* args = args_of(invoke);
  if (!args) return std::nullopt;
  auto it = args->find(key);
  if (it == args->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// ---- dialog

Result<FileDialogRequest> dialog_request(const Invoke& invoke) {
  FileDialogRequest request;
  request.window_label = invoke.window_label;
  const Json* args = args_of(invoke);
  // No argument object at all is refused, while missing or null `options` gives the request's
  // defaults.
  if (!args) return Error{invalid_args("options", "open", "expected an object of arguments")};
  auto options_it = args->find("options");
  if (options_it == args->end() || options_it->is_null()) return request;
  const Json& options = *options_it;
  if (!options.is_object()) return Error{invalid_args("options", "open", "expected an object")};

  // A missing or null key reads as false; `"multiple": "yes"` is refused with "`multiple` must be
  // a boolean".
  auto flag = [&](const char* key) -> Result<bool> {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return false;
    if (!it->is_boolean())
      return Error{invalid_args("options", "open", std::string("`") + key + "` must be a boolean")};
    return it->get<bool>();
  };
  auto multiple = flag("multiple");
  if (!multiple) return Error{multiple.error()};
  request.multiple = multiple.value();
  auto directory = flag("directory");
  if (!directory) return Error{directory.error()};
  // Nothing of ours picks folders; a page asking for one must not silently get a file.
  if (directory.value()) return Error{"Choosing folders is not offered"};

  if (auto title = options.find("title"); title != options.end() && !title->is_null()) {
    if (!title->is_string()) return Error{invalid_args("options", "open", "`title` must be a text")};
    request.title = title->get<std::string>();
  }
  // One bad entry refuses the whole request, and extensions are kept as given;
  // [{"name":"Text","extensions":["txt"]}] yields one filter.
  if (auto filters = options.find("filters"); filters != options.end() && !filters->is_null()) {
    const std::string bad = "`filters` must be a list of {name, extensions}";
    if (!filters->is_array()) return Error{invalid_args("options", "open", bad)};
    for (const auto& f : *filters) {
      if (!f.is_object()) return Error{invalid_args("options", "open", bad)};
      auto name = f.find("name");
      auto extensions = f.find("extensions");
      if (name == f.end() || !name->is_string() || extensions == f.end() || !extensions->is_array()) {
        return Error{invalid_args("options", "open", bad)};
      }
      FileDialogFilter filter{name->get<std::string>(), {}};
      for (const auto& e : *extensions) {
        if (!e.is_string()) return Error{invalid_args("options", "open", bad)};
        filter.extensions.push_back(e.get<std::string>());
      }
      request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

bool open_dialog(Invoke& invoke) {
  auto request = dialog_request(invoke);
  if (!request) return invoke.responder->reject(request.error()), true;
  // Read before the request is moved into pick_files.
  const bool multiple = request.value().multiple;
  AppHandle app = invoke.app;
  auto responder = invoke.responder;
  if (!app) return responder->reject("the application is not running"), true;
  // The callback holds the application weakly and checks that it is still there only after the
  // paths are known; the shared responder outlives this invoke.
  std::weak_ptr<App> weak = app;
  app->backend().pick_files(std::move(request).value(), [weak, responder, multiple](FileDialogAnswer answer) {
    if (!answer) {
      responder->reject(answer.error());
      return;
    }
    const auto& paths = answer.value();
    // An empty answer settles the page's call with null.
    if (paths.empty()) {
      responder->resolve_json("null");
      return;
    }
    // The page holds paths as text; a name it could not hold is refused
    // whole rather than handed on altered (it would name another file).
    for (const auto& p : paths) {
      if (!json::is_valid_utf8(p)) {
        responder->reject("The chosen file's name is not valid UTF-8: " + json::lossy_utf8(p));
        return;
      }
    }
    auto live = weak.lock();
    if (!live) {
      responder->reject("the application is not running");
      return;
    }
    // In the scope before the page can ask to read it.
    for (const auto& p : paths) live->file_scope().allow_file(p);
    // With paths ["/a", "/b"] and `multiple` false, the page gets "/a" as a single text; with
    // `multiple` true, the whole list.
    Json result = multiple ? Json(paths) : Json(paths.front());
    responder->resolve_json(json::to_compact(result));
  });
  return true;
}

// ---- fs

bool read_file(Invoke& invoke) {
  const auto path_arg = text_arg(invoke, "path");
  if (!path_arg) return invoke.responder->reject(invalid_args("path", "read_file", "expected a text")), true;
  const std::string& path = *path_arg;
  AppHandle app = invoke.app;
  if (!app) return invoke.responder->reject("the application is not running"), true;
  // Decided on the text alone: a path outside the scope is never looked at.
  auto picked = app->file_scope().picked(path);
  // A path not in the scope is refused before any file is touched.
  if (!picked) {
    return invoke.responder->reject("forbidden path: " + path + " (only files chosen in the open dialog can be read)"),
           true;
  }
  auto responder = invoke.responder;
  // The read runs on a detached task; path, pick record and responder are copied into it, so it
  // needs nothing from this invoke.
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
  // When no task could be started the call is refused here; otherwise the task answers it.
  if (!spawned) responder->reject(spawned.error());
  return true;
}

// ---- opener

bool open_url(Invoke& invoke) {
  const auto url_arg = text_arg(invoke, "url");
  if (!url_arg) return invoke.responder->reject(invalid_args("url", "open_url", "expected a text")), true;
  const Json* args = args_of(invoke);
  // `args` is non-null here, since text_arg found `url` only in an object.
  if (auto with = args->find("with"); with != args->end() && !with->is_null()) {
    return invoke.responder->reject("Opening an address with a program of the page's choosing is not allowed"), true;
  }
  const std::string& url = *url_arg;
  const PermissionSet* permissions = invoke.app ? invoke.app->permissions() : nullptr;
  if (!permissions || !permissions->allows_url(url)) {
    return invoke.responder->reject("Not allowed to open url " + url), true;
  }
  Status opened = invoke.app->backend().open_uri(url);
  if (!opened) return invoke.responder->reject(opened.error()), true;
  invoke.responder->resolve_json("null");
  return true;
}

}  // namespace

// 1572864 bytes give "1.5 MiB", and 134217728 give "128.0 MiB".
std::string describe_size(uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

Result<Bytes> read_picked_file(const std::string& path, const PickedFile& picked, uint64_t limit) {
  // Without an identity recorded at the pick, nothing is opened.
  if (!picked.identity) {
    return Error{"forbidden path: " + path + " (it can't be shown to be the file that was chosen)"};
  }
  // Any folder on the path may have been swapped for a link since the pick,
  // even between a check of the path and its opening; so whatever the path
  // leads to is opened, and then it must be the picked file itself.
  // Non-blocking, so that a FIFO put in its place cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Error{os_error(errno)};
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const auto opened = identify_descriptor(fd);
  if (!opened) return Error{os_error(errno)};
  if (!opened->same_file_as(*picked.identity)) {
    return Error{"forbidden path: " + path + " (it no longer leads to the file that was chosen)"};
  }
  struct stat st {};
  // Measured through the descriptor, so it describes the file whose identity was just checked.
  if (::fstat(fd, &st) != 0) return Error{os_error(errno)};
  // FIFOs, devices and folders are refused here, so the non-blocking open only mattered for the
  // open itself.
  if (!S_ISREG(st.st_mode)) return Error{"Not a regular file: " + path};
  auto too_large = [&](uint64_t size) {
    return Error{"The file is too large: " + describe_size(size) + " (" + std::to_string(size) +
                 " bytes); files of up to " + describe_size(limit) + " can be read"};
  };
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > limit) return too_large(size);

  Bytes out;
  // Safe to reserve: the size is already known to be within the limit.
  out.reserve(static_cast<std::size_t>(size));
  uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read cut short by a signal is simply retried.
      if (errno == EINTR) continue;
      return Error{os_error(errno)};
    }
    if (n == 0) break;
    // It may have grown since it was measured.
    if (out.size() + static_cast<std::size_t>(n) > limit) return too_large(out.size() + static_cast<uint64_t>(n));
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

// Each plugin answers only its own command; any other returns false and is left to the channel.
Plugin dialog_plugin() {
  return Plugin{"dialog", [](const std::string& command, Invoke& invoke) {
                  if (command == "open") return open_dialog(invoke);
                  return false;
                }};
}

Plugin fs_plugin() {
  return Plugin{"fs", [](const std::string& command, Invoke& invoke) {
                  if (command == "read_file") return read_file(invoke);
                  return false;
                }};
}

Plugin opener_plugin() {
  return Plugin{"opener", [](const std::string& command, Invoke& invoke) {
                  if (command == "open_url") return open_url(invoke);
                  return false;
                }};
}

}  // namespace corvella::platform

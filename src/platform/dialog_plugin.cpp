/*
 * Implements the dialog plugin's "open" command. It validates the page's options into a
 * FileDialogRequest, hands that to the backend's picker, and answers the page when the picker
 * calls back. A validation failure is rejected at once as "invalid args `options` for command
 * `open`: …". The answer is null on cancel, otherwise one path or a list of paths. Each returned
 * path is added to the app's file scope before the page is told about it.
 */
#include <string>
#include <utility>

#include "json/compact_writer.hpp"
#include "json/utf8.hpp"
#include "platform/arguments.hpp"
#include "platform/plugins.hpp"

namespace corvella::platform {
namespace {

std::string invalid_options(const std::string& why) { return invalid_args_text("options", "open", why); }

Result<FileDialogRequest> dialog_request(const Invoke& invoke) {
  FileDialogRequest request;
  request.window_label = invoke.window_label;
  const Json* args = arguments_object(invoke);
  if (!args) return Error{invalid_options("expected an object of arguments")};
  auto options_it = args->find("options");
  // Absent or null options give the default request: one file, no title and no filters.
  if (options_it == args->end() || options_it->is_null()) return request;
  const Json& options = *options_it;
  if (!options.is_object()) return Error{invalid_options("expected an object")};

  // Each flag is false when it is absent or null. Any value that is not a boolean rejects the
  // whole request.
  auto flag = [&](const char* key) -> Result<bool> {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return false;
    if (!it->is_boolean()) return Error{invalid_options(std::string("`") + key + "` must be a boolean")};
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
    if (!title->is_string()) return Error{invalid_options("`title` must be a text")};
    request.title = title->get<std::string>();
  }
  if (auto filters = options.find("filters"); filters != options.end() && !filters->is_null()) {
    const std::string bad = "`filters` must be a list of {name, extensions}";
    if (!filters->is_array()) return Error{invalid_options(bad)};
    // Each filter must be an object with a string name and an array of strings. One bad entry,
    // such as {"name":"Text","extensions":["txt",1]}, rejects everything.
    for (const auto& f : *filters) {
      if (!f.is_object()) return Error{invalid_options(bad)};
      auto name = f.find("name");
      auto extensions = f.find("extensions");
      if (name == f.end() || !name->is_string() || extensions == f.end() || !extensions->is_array()) {
        return Error{invalid_options(bad)};
      }
      FileDialogFilter filter{name->get<std::string>(), {}};
      for (const auto& e : *extensions) {
        if (!e.is_string()) return Error{invalid_options(bad)};
        filter.extensions.push_back(e.get<std::string>());
      }
      request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

bool open_dialog(Invoke& invoke) {
  auto request = dialog_request(invoke);
  // Returning true means the command was taken, whether it ends resolved or rejected.
  if (!request) return invoke.responder->reject(request.error()), true;
  const bool multiple = request.value().multiple;
  // The callback runs later on the main thread. It captures its own copy of the responder and only
  // a weak reference to the app, not the invoke.
  AppHandle app = invoke.app;
  auto responder = invoke.responder;
  if (!app) return responder->reject("the application is not running"), true;
  std::weak_ptr<App> weak = app;
  app->backend().pick_files(std::move(request).value(), [weak, responder, multiple](FileDialogAnswer answer) {
    if (!answer) {
      responder->reject(answer.error());
      return;
    }
    const auto& paths = answer.value();
    // An empty list is how the picker reports a cancel, and it is answered with JSON null.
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
    // With multiple set, the answer is an array even for one path; otherwise it is the first path
    // as a string.
    Json result = multiple ? Json(paths) : Json(paths.front());
    responder->resolve_json(json::to_compact(result));
  });
  return true;
}

}  // namespace

Plugin dialog_plugin() {
  return Plugin{"dialog", [](const std::string& command, Invoke& invoke) {
                  if (command == "open") return open_dialog(invoke);
                  return false;
                }};
}

}  // namespace corvella::platform

/*
 * Provides the opener plugin, whose one command, open_url, takes a `url` text, refuses any
 * non-null `with`, checks the address against the application's permission set and hands it to the
 * backend, answering null when it opens.
 */
#include <string>

#include "platform/arguments.hpp"
#include "platform/plugins.hpp"

namespace corvella::platform {
namespace {

bool open_url(Invoke& invoke) {
  auto url_arg = extract_string_arg({"open_url", "url", invoke});
  // Rejecting and still returning true marks the invoke as taken and answered, so the channel adds
  // no answer of its own.
  if (!url_arg) return invoke.responder->reject(invalid_args_text("url", "open_url", "expected a text")), true;
  const Json* args = arguments_object(invoke);
  if (auto with = args->find("with"); with != args->end() && !with->is_null()) {
    return invoke.responder->reject("Opening an address with a program of the page's choosing is not allowed"), true;
  }
  const std::string& url = url_arg.value();
  const PermissionSet* permissions = invoke.app ? invoke.app->permissions() : nullptr;
  // No application, or no permission set, refuses as well.
  if (!permissions || !permissions->allows_url(url)) {
    return invoke.responder->reject("Not allowed to open url " + url), true;
  }
  Status opened = invoke.app->backend().open_uri(url);
  if (!opened) return invoke.responder->reject(opened.error()), true;
  invoke.responder->resolve_json("null");
  return true;
}

}  // namespace

Plugin opener_plugin() {
  return Plugin{"opener", [](const std::string& command, Invoke& invoke) {
                  if (command == "open_url") return open_url(invoke);
                  return false;
                }};
}

}  // namespace corvella::platform

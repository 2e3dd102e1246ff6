/*
 * Implements the event plugin's four commands. They register and remove page listeners in the
 * app's EventHub and emit events either to all web views or to one label. Every command needs a
 * string "event". A bad argument is rejected naming only the key and command, and each handled
 * command resolves with a listener id or null.
 */
#include <string>

#include "platform/arguments.hpp"
#include "platform/plugins.hpp"

namespace corvella::platform {
namespace {

// The page names a listener's target as {"kind": "Any"} or
// {"kind": "Label"|"Window"|"Webview"|"WebviewWindow", "label": "..."}.
EventTarget parse_target(const Json* target) {
  // A missing or non-object target hears everything. {"kind":"App"} becomes the App kind.
  // {"kind":"Any","label":"x"} becomes a label target for "x".
  if (!target || !target->is_object()) return EventTarget::any();
  auto text = [&](const char* key, std::string fallback) {
    auto it = target->find(key);
    return it != target->end() && it->is_string() ? it->get<std::string>() : fallback;
  };
  const auto kind = text("kind", "Any");
  if (kind == "App") return {EventTarget::Kind::App, {}};
  if (kind == "Any" || kind == "AnyLabel") {
    auto label = text("label", "");
    return label.empty() ? EventTarget::any() : EventTarget::for_label(label);
  }
  // "Window", "Webview", "WebviewWindow" and any unknown kind all become label targets; without a
  // label, that target is the empty label.
  return EventTarget::for_label(text("label", ""));
}

// The page learns only which argument was wrong, not why.
bool refuse(Invoke& invoke, const std::string& key, const std::string& command) {
  invoke.responder->reject("invalid args `" + key + "` for command `" + command + "`");
  return true;
}

bool handle(const std::string& command, Invoke& invoke) {
  // False leaves any other command unhandled by this plugin.
  if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to") return false;
  auto event = extract_string_arg({command, "event", invoke});
  if (!event) return refuse(invoke, "event", command);
  if (!invoke.app) return invoke.responder->reject("the application is not running"), true;
  // The "event" key was just found, which requires an object payload, so this pointer is not null.
  const Json& args = *arguments_object(invoke);
  App& app = *invoke.app;
  if (command == "listen") {
    // Without "target" the listener gets the Any kind through parse_target.
    const Json* target = args.contains("target") ? &args["target"] : nullptr;
    auto id = app.events().listen(event.value(), parse_target(target), invoke.window_label);
    if (!id) return invoke.responder->reject(id.error()), true;
    invoke.responder->resolve_json(std::to_string(id.value()));
    return true;
  }
  if (command == "unlisten") {
    auto id = extract_usize_arg({command, "eventId", invoke});
    if (!id) return refuse(invoke, "eventId", command);
    app.events().unlisten(event.value(), id.value());
    invoke.responder->resolve_json("null");
    return true;
  }
  // A missing payload is emitted as JSON null.
  Json payload = args.contains("payload") ? args["payload"] : Json();
  Status sent = ok_status();
  if (command == "emit") {
    sent = app.emit(event.value(), payload);
  } else {
    // Only emit_to needs "target", and it must be a string.
    auto target = extract_string_arg({command, "target", invoke});
    if (!target) return refuse(invoke, "target", command);
    sent = app.emit_to(target.value(), event.value(), payload);
  }
  if (!sent) return invoke.responder->reject(sent.error()), true;
  invoke.responder->resolve_json("null");
  return true;
}

}  // namespace

Plugin event_plugin() { return Plugin{"event", &handle}; }

}  // namespace corvella::platform

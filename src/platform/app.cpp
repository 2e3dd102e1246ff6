#include "platform/app.hpp"

#include <algorithm>

#include "json/compact_writer.hpp"
#include "platform/fatal.hpp"

namespace corvella::platform {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string not_found(const std::string& name) { return "Command " + name + " not found"; }

Caller caller_of(const Invoke& invoke) {
  return Caller{invoke.window_label, invoke.webview_label.empty() ? invoke.window_label : invoke.webview_label,
                invoke.origin};
}

// "set_title" is granted by the permission "allow-set-title".
std::string permission_name(const std::string& area, std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return area + ":allow-" + command;
}

std::string origin_for_text(const std::string& origin) { return origin.empty() ? "(none)" : origin; }

const Json* payload_object(const Invoke& invoke) {
  if (invoke.has_bytes_payload()) return nullptr;
  const auto& json = std::get<Json>(invoke.payload);
  return json.is_object() ? &json : nullptr;
}

std::optional<std::string> string_member(const Invoke& invoke, const char* key) {
  const Json* obj = payload_object(invoke);
  if (!obj) return std::nullopt;
  auto it = obj->find(key);
  if (it == obj->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The page names a listener's target as {"kind": "Any"} or
// {"kind": "Label"|"Window"|"Webview"|"WebviewWindow", "label": "..."}.
EventTarget parse_target(const Json* target) {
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
  return EventTarget::for_label(text("label", ""));
}

}  // namespace

App::App(std::shared_ptr<Backend> backend, std::shared_ptr<StateRegistry> states, std::vector<Plugin> plugins,
         CommandHandler handler, AccessCheck access_check, std::shared_ptr<const PermissionSet> permissions,
         std::size_t task_workers)
    : backend_(std::move(backend)),
      states_(std::move(states)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      access_check_(std::move(access_check)),
      permissions_(std::move(permissions)),
      tasks_(task_workers) {
  for (const auto& p : plugins_) plugin_names_.push_back(p.name);
}

// Every web view gets its delivery even when one before it failed; the
// first failure is the emit's.
Status App::deliver_all(std::vector<Delivery> deliveries) {
  Status result = ok_status();
  for (auto& d : deliveries) {
    auto delivered = backend_->deliver(std::move(d));
    if (!delivered && result.ok()) result = delivered;
  }
  return result;
}

Status App::emit(std::string_view event, const Json& payload) { return emit_json(event, json::to_compact(payload)); }

Status App::emit_json(std::string_view event, std::string payload_json) {
  auto routed = events_.route(event, std::nullopt, payload_json);
  if (!routed) return Error{routed.error()};
  return deliver_all(std::move(routed).value());
}

Status App::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  return emit_to_json(label, event, json::to_compact(payload));
}

Status App::emit_to_json(std::string_view label, std::string_view event, std::string payload_json) {
  auto routed = events_.route(event, std::string(label), payload_json);
  if (!routed) return Error{routed.error()};
  return deliver_all(std::move(routed).value());
}

bool App::handle_event_command(const std::string& command, Invoke& invoke) {
  const Json* args = payload_object(invoke);
  auto event = string_member(invoke, "event");
  if (command == "listen") {
    if (!event) return invoke.responder->reject("invalid args `event` for command `listen`"), true;
    const Json* target = args && args->contains("target") ? &(*args)["target"] : nullptr;
    auto id = events_.listen(*event, parse_target(target), invoke.window_label);
    if (!id) return invoke.responder->reject(id.error()), true;
    invoke.responder->resolve_json(std::to_string(id.value()));
    return true;
  }
  if (command == "unlisten") {
    if (!event) return invoke.responder->reject("invalid args `event` for command `unlisten`"), true;
    auto it = args->find("eventId");
    if (it == args->end() || !it->is_number_unsigned()) {
      return invoke.responder->reject("invalid args `eventId` for command `unlisten`"), true;
    }
    events_.unlisten(*event, it->get<uint64_t>());
    invoke.responder->resolve_json("null");
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    if (!event) return invoke.responder->reject("invalid args `event` for command `" + command + "`"), true;
    Json payload = args->contains("payload") ? (*args)["payload"] : Json();
    Status sent = ok_status();
    if (command == "emit") {
      sent = emit(*event, payload);
    } else {
      auto target = string_member(invoke, "target");
      if (!target) return invoke.responder->reject("invalid args `target` for command `emit_to`"), true;
      sent = emit_to(*target, *event, payload);
    }
    if (!sent) return invoke.responder->reject(sent.error()), true;
    invoke.responder->resolve_json("null");
    return true;
  }
  return false;
}

void App::handle_invoke(Invoke invoke) {
  const std::string name = invoke.command;
  auto responder = invoke.responder;
  const Caller caller = caller_of(invoke);
  try {
    if (name.starts_with(kPluginPrefix)) {
      const std::string rest = name.substr(kPluginPrefix.size());
      const auto bar = rest.find('|');
      if (bar == std::string::npos) {
        responder->reject(not_found(name));
        return;
      }
      const std::string area = rest.substr(0, bar);
      const std::string command = rest.substr(bar + 1);
      const std::string key = area + ":" + command;
      if (!access_check_ || !access_check_(key, caller)) {
        if (!caller.is_local()) {
          responder->reject(key + " not allowed: the page at " + origin_for_text(caller.origin) +
                            " is not served by the application");
        } else {
          responder->reject(key + " not allowed on window \"" + caller.window_label +
                            "\". Permissions associated with this command: " + permission_name(area, command));
        }
        return;
      }
      bool handled = false;
      if (area == "event") {
        handled = handle_event_command(command, invoke);
      } else {
        auto it = std::find_if(plugins_.begin(), plugins_.end(), [&](const Plugin& p) { return p.name == area; });
        if (it != plugins_.end() && it->handle) handled = it->handle(command, invoke);
      }
      if (!handled) responder->reject(not_found(name));
      return;
    }
    // Without a check installed the program's own commands stay open to its
    // own pages only, as the permission set would have them.
    const bool own_allowed = access_check_ ? access_check_(std::string(), caller) : caller.is_local();
    if (!own_allowed) {
      responder->reject("Command " + name + " not allowed: the page at " + origin_for_text(caller.origin) +
                        " is not served by the application");
      return;
    }
    const bool handled = handler_ ? handler_(std::move(invoke)) : false;
    if (!handled) responder->reject(not_found(name));
  } catch (const FatalError&) {
    throw;
  } catch (const std::exception& e) {
    // A command that throws must not take the event loop with it; the page
    // learns what went wrong.
    responder->reject("Command " + name + " failed: " + e.what());
  }
}

AppBuilder::AppBuilder() : states_(std::make_shared<StateRegistry>()) {}

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  std::erase_if(plugins_, [&](const Plugin& p) { return p.name == plugin.name; });
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::access_check(AccessCheck check) {
  access_check_ = std::move(check);
  return *this;
}

AppBuilder& AppBuilder::permissions(std::shared_ptr<const PermissionSet> permissions) {
  permissions_ = permissions;
  access_check_ = [permissions = std::move(permissions)](const std::string& key, const Caller& caller) {
    if (!permissions) return false;
    return key.empty() ? permissions->allows_own_command(caller) : permissions->allows_command(key, caller);
  };
  return *this;
}

AppHandle AppBuilder::build(std::shared_ptr<Backend> backend) {
  return std::make_shared<App>(std::move(backend), states_, plugins_, handler_, access_check_, permissions_);
}

}  // namespace corvella::platform

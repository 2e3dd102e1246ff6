/*
 * Routes the pages' invokes and events for the running application. The App puts the event plug-in
 * ahead of the registered ones, so a plug-in registered under the same name never takes its
 * invokes. handle_invoke turns "plugin:<area>|<command>" into an "area:command" key, checks it,
 * and hands it to the first plug-in with that name. Any other name is checked with an empty key
 * and goes to the one command handler. AppBuilder gathers the plug-ins, states, handler and check,
 * and build passes them to a new App.
 */
#include "platform/app.hpp"

#include <algorithm>

#include "json/compact_writer.hpp"
#include "platform/fatal.hpp"
#include "platform/plugins.hpp"

namespace corvella::platform {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string not_found(const std::string& name) { return "Command " + name + " not found"; }

// An empty web view label falls back to the window label, so grants on web view labels still match
// an invoke that names only a window.
Caller caller_of(const Invoke& invoke) {
  return Caller{invoke.window_label, invoke.webview_label.empty() ? invoke.window_label : invoke.webview_label,
                invoke.origin};
}

// "set_title" is granted by the permission "allow-set-title".
std::string permission_name(const std::string& area, std::string command) {
  // For example, area "window" with command "set_title" gives "window:allow-set-title".
  std::replace(command.begin(), command.end(), '_', '-');
  return area + ":allow-" + command;
}

std::string origin_for_text(const std::string& origin) { return origin.empty() ? "(none)" : origin; }

}  // namespace

App::App(std::shared_ptr<Backend> backend, std::shared_ptr<StateRegistry> states, std::vector<Plugin> plugins,
         CommandHandler handler, AccessCheck access_check, std::shared_ptr<const PermissionSet> permissions,
         std::size_t task_workers)
    : backend_(std::move(backend)),
      states_(std::move(states)),
      plugins_{event_plugin()},
      handler_(std::move(handler)),
      access_check_(std::move(access_check)),
      permissions_(std::move(permissions)),
      tasks_(task_workers) {
  // Only the registered plug-ins are listed here, in builder order; the event plug-in placed ahead
  // of them is left out.
  for (auto& p : plugins) {
    plugin_names_.push_back(p.name);
    plugins_.push_back(std::move(p));
  }
}

// Every web view gets its delivery even when one before it failed; the
// first failure is the emit's.
Status App::deliver_all(std::vector<Delivery> deliveries) {
  Status result = ok_status();
  for (auto& d : deliveries) {
    auto delivered = backend_->deliver(std::move(d));
    // Later failures are dropped, but their deliveries still run.
    if (!delivered && result.ok()) result = delivered;
  }
  return result;
}

Status App::emit(std::string_view event, const Json& payload) { return emit_json(event, json::to_compact(payload)); }

Status App::emit_json(std::string_view event, std::string payload_json) {
  // A target of nullopt reaches every listener of the event, whatever its target.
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

std::vector<std::string> App::files_dropped(const std::vector<std::string>& paths) {
  // The event plug-in is asked first. An empty answer passes the files on to the next plug-in.
  for (const auto& p : plugins_) {
    if (!p.files_dropped) continue;
    auto taken = p.files_dropped(*this, paths);
    if (!taken.empty()) return taken;
  }
  return {};
}

void App::handle_invoke(Invoke invoke) {
  // The name and the responder are copied before the invoke may be moved into the handler, so the
  // not-found answer and the catch can still use them.
  const std::string name = invoke.command;
  auto responder = invoke.responder;
  const Caller caller = caller_of(invoke);
  try {
    // For example, "plugin:fs|read_file" gives area "fs", command "read_file" and key
    // "fs:read_file". A name without '|' is answered not found before any check.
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
      // With no check installed, every plug-in command is refused.
      if (!access_check_ || !access_check_(key, caller)) {
        // A page from another origin is told that; a local page is told which permission would
        // grant the command.
        if (!caller.is_local()) {
          responder->reject(key + " not allowed: the page at " + origin_for_text(caller.origin) +
                            " is not served by the application");
        } else {
          responder->reject(key + " not allowed on window \"" + caller.window_label +
                            "\". Permissions associated with this command: " + permission_name(area, command));
        }
        return;
      }
      // The first under the name: a registered plug-in can't stand in for
      // one of the platform's own areas.
      auto it = std::find_if(plugins_.begin(), plugins_.end(), [&](const Plugin& p) { return p.name == area; });
      const bool handled = it != plugins_.end() && it->handle && it->handle(command, invoke);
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
  // Registering again under a name removes the earlier plug-in, so the new one lands at the end of
  // the list.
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
  // This replaces any check set earlier. A null set refuses every invoke, the program's own
  // commands included.
  access_check_ = [permissions = std::move(permissions)](const std::string& key, const Caller& caller) {
    if (!permissions) return false;
    return key.empty() ? permissions->allows_own_command(caller) : permissions->allows_command(key, caller);
  };
  return *this;
}

AppHandle AppBuilder::build(std::shared_ptr<Backend> backend) {
  // The plug-ins, handler and check are passed by value, while the state registry is the one
  // shared pointer, so every App built from this builder shares it.
  return std::make_shared<App>(std::move(backend), states_, plugins_, handler_, access_check_, permissions_);
}

}  // namespace corvella::platform

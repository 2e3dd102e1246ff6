#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/access.hpp"
#include "platform/backend.hpp"
#include "platform/events.hpp"
#include "platform/file_scope.hpp"
#include "platform/invoke.hpp"
#include "platform/result.hpp"
#include "platform/state_registry.hpp"
#include "platform/task_runtime.hpp"

namespace corvella::platform {

class App;

// A plug-in: a named handler for "plugin:<name>|<command>" invokes.
struct Plugin {
  std::string name;
  // Answers the invoke (command is the part after '|'); false: no such command.
  std::function<bool(const std::string& command, Invoke& invoke)> handle;
  // Files the operator dropped from the desktop on a window that takes drops:
  // the ones to hand to the page, readable by then. Unset, or none: the
  // plug-in does not take them.
  std::function<std::vector<std::string>(App& app, const std::vector<std::string>& paths)> files_dropped;
};

// Decides whether a page may run a command: an area's ("event:listen",
// "dialog:open", ...), or, when the key is empty, one of the program's own.
using AccessCheck = std::function<bool(const std::string& command_key, const Caller& caller)>;

// The running application. Handles are shared pointers: copying one is the
// cheap "copy the application handle" of the commands.
class App : public std::enable_shared_from_this<App> {
 public:
  App(std::shared_ptr<Backend> backend, std::shared_ptr<StateRegistry> states, std::vector<Plugin> plugins,
      CommandHandler handler, AccessCheck access_check, std::shared_ptr<const PermissionSet> permissions = nullptr,
      std::size_t task_workers = 2);

  Backend& backend() { return *backend_; }
  StateRegistry& states() { return *states_; }
  EventHub& events() { return events_; }
  TaskRuntime& tasks() { return tasks_; }
  // The files the pages may reach: what the open dialog has returned.
  FileScope& file_scope() { return file_scope_; }
  // The permission set the application was built with; null: none.
  const PermissionSet* permissions() const { return permissions_.get(); }

  template <class T>
  T* try_state() const {
    return states_->try_get<T>();
  }

  // Emits to every listener of the event, whatever its target.
  Status emit(std::string_view event, const Json& payload);
  Status emit_json(std::string_view event, std::string payload_json);
  // Emits to listeners registered for any target or for this label.
  Status emit_to(std::string_view label, std::string_view event, const Json& payload);
  Status emit_to_json(std::string_view label, std::string_view event, std::string payload_json);

  std::shared_ptr<Window> get_window(const std::string& label) { return backend_->get_window(label); }
  Result<std::shared_ptr<Window>> build_window(const WindowAttributes& a) { return backend_->build_window(a); }

  // The command channel: the access check, plug-in routing, then the command
  // handler; an invoke nobody takes is answered "Command {name} not found".
  // A refused invoke runs nothing. Never throws: whatever a command throws
  // is answered as its error.
  void handle_invoke(Invoke invoke);

  // Files dropped from the desktop on a window that takes drops: what the
  // first plug-in that takes them answers; none when no plug-in does.
  std::vector<std::string> files_dropped(const std::vector<std::string>& paths);

  // The plug-ins registered on the builder, in order; the platform's own
  // areas (events) are not among them.
  const std::vector<std::string>& plugin_names() const { return plugin_names_; }

 private:
  Status deliver_all(std::vector<Delivery> deliveries);

  std::shared_ptr<Backend> backend_;
  std::shared_ptr<StateRegistry> states_;
  std::vector<Plugin> plugins_;  // the platform's own first, then the registered ones
  std::vector<std::string> plugin_names_;
  CommandHandler handler_;
  AccessCheck access_check_;
  std::shared_ptr<const PermissionSet> permissions_;
  EventHub events_;
  FileScope file_scope_;
  TaskRuntime tasks_;
};

// Assembles an application as start-up does: plug-ins by name (a second
// registration under a name replaces the first and moves to the end),
// managed states by type, the one command handler.
class AppBuilder {
 public:
  AppBuilder();

  AppBuilder& plugin(Plugin plugin);
  template <class T>
  AppBuilder& manage(std::unique_ptr<T> state) {
    states_->manage<T>(std::move(state));
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& access_check(AccessCheck check);
  // Checks every invoke against this set; its URL scope serves the link opener.
  AppBuilder& permissions(std::shared_ptr<const PermissionSet> permissions);

  const std::vector<Plugin>& plugins() const { return plugins_; }
  const std::shared_ptr<StateRegistry>& states() const { return states_; }

  AppHandle build(std::shared_ptr<Backend> backend);

 private:
  std::vector<Plugin> plugins_;
  std::shared_ptr<StateRegistry> states_;
  CommandHandler handler_;
  AccessCheck access_check_;
  std::shared_ptr<const PermissionSet> permissions_;
};

}  // namespace corvella::platform

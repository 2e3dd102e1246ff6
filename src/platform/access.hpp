#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/glob.hpp"

namespace corvella::platform {

// The origin of the pages the program serves itself; an invoke from a page
// of any other origin is not the program's own.
inline constexpr std::string_view kApplicationOrigin = "corvella://localhost";

// Who asks, as the web view reports it (never as the page says).
struct Caller {
  std::string window_label;
  std::string webview_label;
  std::string origin;  // scheme://host[:port] of the calling document

  bool is_local() const { return origin == kApplicationOrigin; }
};

// One grant of a command: for local pages or for remote addresses, to the
// windows or web views whose labels match.
struct CommandGrant {
  bool local = true;
  std::vector<Glob> remote_urls;  // only when not local
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  std::string scope;  // a command scope's reference; empty: none

  bool matches(const Caller& caller) const;
};

struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// The permission set as the program holds it after start-up. Keys name an
// area and a command: "event:listen", "fs:read_file".
struct PermissionSet {
  bool app_permission = false;
  std::map<std::string, std::vector<CommandGrant>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>> denied_commands;
  std::map<std::string, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists> global_scopes;  // by area: "fs", "opener"
  std::vector<Glob> url_allow;                      // the opener's global scope, compiled
  std::vector<Glob> url_deny;

  // An area's command; `key` is "area:command".
  bool allows_command(const std::string& key, const Caller& caller) const;
  // One of the program's own commands: open to every page of ours in any
  // window while the program declares no permissions of its own.
  bool allows_own_command(const Caller& caller) const;
  // The link opener's URL scope.
  bool allows_url(std::string_view url) const;
};

// The origin part (scheme://host[:port]) of an absolute URL; empty when it
// has none (about:blank, data:, a malformed address). The scheme is folded
// to lower case, the host only for web schemes (http, https, ws, wss, ftp,
// file), as the engine reads them.
std::string origin_of(std::string_view url);

}  // namespace corvella::platform

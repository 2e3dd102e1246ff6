#include "platform/access.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace corvella::platform {
namespace {

bool any_matches(const std::vector<Glob>& globs, std::string_view text) {
  return std::any_of(globs.begin(), globs.end(), [&](const Glob& g) { return g.matches(text); });
}

bool any_grant_matches(const std::map<std::string, std::vector<CommandGrant>>& table, const std::string& key,
                       const Caller& caller) {
  auto it = table.find(key);
  if (it == table.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const CommandGrant& g) { return g.matches(caller); });
}

}  // namespace

bool CommandGrant::matches(const Caller& caller) const {
  if (local) {
    if (!caller.is_local()) return false;
  } else if (caller.is_local() || !any_matches(remote_urls, caller.origin)) {
    return false;
  }
  return any_matches(webviews, caller.webview_label) || any_matches(windows, caller.window_label);
}

bool PermissionSet::allows_command(const std::string& key, const Caller& caller) const {
  if (any_grant_matches(denied_commands, key, caller)) return false;
  return any_grant_matches(allowed_commands, key, caller);
}

bool PermissionSet::allows_own_command(const Caller& caller) const {
  // With permissions of its own declared, the program's commands would be
  // looked up like an area's; it declares none, so only the origin counts.
  if (app_permission) return false;
  return caller.is_local();
}

bool PermissionSet::allows_url(std::string_view url) const {
  if (any_matches(url_deny, url)) return false;
  return any_matches(url_allow, url);
}

std::string origin_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = url.substr(0, colon);
  const bool scheme_ok = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  });
  if (!scheme_ok || !url.substr(colon).starts_with("://")) return {};
  const std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials are not part of an origin.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  std::string out(scheme);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // As the engine reads addresses: the host of a web address is folded to
  // lower case, the host of any other scheme (ours among them) is taken as
  // written. corvella://LOCALHOST is then another origin, here as in the
  // page, where the bridge is set up for "localhost" only.
  constexpr std::string_view kSpecial[] = {"http", "https", "ws", "wss", "ftp", "file"};
  const bool fold = std::find(std::begin(kSpecial), std::end(kSpecial), out) != std::end(kSpecial);
  out += "://";
  for (char c : authority) out.push_back(fold ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c);
  return out;
}

}  // namespace corvella::platform

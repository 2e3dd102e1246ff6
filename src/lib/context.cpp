/*
 * Turns the configuration, package record, permission capability and icon compiled into the
 * program into one BuiltinConfig. Each JSON source is parsed with exceptions off and checked, and
 * fatal ends the program on the checks this file makes. Those cover bad JSON, a malformed version,
 * a development address that is not http or https, a glob that does not compile, and an icon
 * without a usable 16 x 16 bitmap. Required members are read with at(), which throws a JSON
 * library exception rather than calling fatal. The permission set is compiled once here, so later
 * access checks are look-ups and matches.
 */
#include "lib/context.hpp"

#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/fatal.hpp"

namespace corvella_lib {
namespace builtin {
extern const std::span<const uint8_t> kConfigJson;
extern const std::span<const uint8_t> kPackageJson;
extern const std::span<const uint8_t> kCapabilityJson;
extern const std::span<const uint8_t> kApplicationIcon;
}  // namespace builtin

namespace {

using corvella::platform::fatal;
using nlohmann::json;

json parse_builtin(std::span<const uint8_t> bytes, const char* what) {
  // With exceptions off, bad input comes back as a discarded value instead of a throw. A top level
  // that is not an object is rejected the same way.
  json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) fatal(std::string("built-in ") + what + " does not parse");
  return value;
}

// Accepts exactly three dot-separated decimal numbers, such as "1.4.0". "1.4", "1..0" and
// "1.4.0-rc" are all fatal, so pre and build are always left empty.
SemanticVersion parse_version(const std::string& text) {
  SemanticVersion v;
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 3; ++i) {
    // from_chars also fails when a part overflows uint64_t, and that is fatal too.
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) fatal("built-in version \"" + text + "\" does not parse");
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') fatal("built-in version \"" + text + "\" does not parse");
      ++p;
    }
  }
  if (p != end) fatal("built-in version \"" + text + "\" does not parse");
  return v;
}

WindowConfig window_config(const json& w) {
  WindowConfig c;
  auto& a = c.attributes;
  // value() uses the default only when the key is absent; a member of the wrong type throws.
  a.label = w.value("label", std::string("main"));
  a.url = w.value("url", std::string("index.html"));
  a.title = w.value("title", std::string());
  a.width = w.value("width", 800.0);
  a.height = w.value("height", 600.0);
  // Without these members the minimum sizes stay unset rather than zero.
  if (w.contains("minWidth")) a.min_width = w["minWidth"].get<double>();
  if (w.contains("minHeight")) a.min_height = w["minHeight"].get<double>();
  a.visible = w.value("visible", true);
  a.focus = w.value("focus", true);
  a.decorations = w.value("decorations", true);
  a.resizable = w.value("resizable", true);
  a.always_on_top = w.value("alwaysOnTop", false);
  a.always_on_bottom = w.value("alwaysOnBottom", false);
  a.zoom_hotkeys_enabled = w.value("zoomHotkeysEnabled", false);
  c.create = w.value("create", true);
  // A window with no label defaults to "main" and so gets these three roles too.
  if (a.label == "main") {
    // The control window. The prompter window has no title bar to close it
    // by, so the control window takes the program with it; its script import
    // takes files dropped on it; and it is the window a WebDriver session
    // drives.
    a.closing_quits = true;
    a.takes_file_drops = true;
    a.automation_target = true;
  }
  return c;
}

corvella::platform::Glob compile_glob(const json& pattern, const char* what) {
  if (!pattern.is_string()) fatal(std::string("built-in ") + what + " pattern is not a text");
  auto glob = corvella::platform::Glob::compile(pattern.get<std::string>());
  if (!glob)
    fatal(std::string("built-in ") + what + " pattern \"" + pattern.get<std::string>() + "\" does not compile");
  return *glob;
}

// Keys are area and command joined by ':', e.g. area "window" with "close" gives "window:close".
// Every entry holds a copy of the same grant, so all commands share the capability's window and
// webview patterns.
std::map<std::string, std::vector<corvella::platform::CommandGrant>> command_table(
    const json& by_area, const corvella::platform::CommandGrant& grant) {
  std::map<std::string, std::vector<corvella::platform::CommandGrant>> table;
  for (const auto& [area, commands] : by_area.items()) {
    for (const auto& command : commands) table[area + ":" + command.get<std::string>()].push_back(grant);
  }
  return table;
}

// The capability as the access check holds it: every window pattern compiled
// now, once, so that a check is a lookup and a few matches.
std::shared_ptr<const PermissionSet> permission_set(const json& capability) {
  auto set = std::make_shared<PermissionSet>();
  corvella::platform::CommandGrant grant;
  // A capability without "local" counts as local.
  grant.local = capability.value("local", true);
  for (const auto& w : capability.at("windows")) grant.windows.push_back(compile_glob(w, "window"));
  for (const auto& w : capability.at("webviews")) grant.webviews.push_back(compile_glob(w, "webview"));
  set->allowed_commands = command_table(capability.at("resolved"), grant);
  // Denied commands carry the same grant as allowed ones, so a deny applies under the same window
  // and webview patterns.
  set->denied_commands = command_table(capability.at("denied"), grant);
  const json& scopes = capability.at("globalScopes");
  for (const auto& [area, lists] : scopes.items()) {
    auto& scope = set->global_scopes[area];
    for (const auto& v : lists.at("allow")) scope.allow.push_back(v);
    for (const auto& v : lists.at("deny")) scope.deny.push_back(v);
  }
  // Only the "opener" scope feeds the address lists. Each of its entries must have a "url" member,
  // or at() throws.
  if (auto it = set->global_scopes.find("opener"); it != set->global_scopes.end()) {
    for (const auto& v : it->second.allow) set->url_allow.push_back(compile_glob(v.at("url"), "address"));
    for (const auto& v : it->second.deny) set->url_deny.push_back(compile_glob(v.at("url"), "address"));
  }
  return set;
}

// Little-endian readers with no bounds check of their own; callers check sizes first.
uint16_t le16(std::span<const uint8_t> b, std::size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

// Walks the icon directory, a 6-byte header then 16-byte entries. The first 16 x 16 entry must be
// an uncompressed-size 32-bit bitmap; if it is not, or the directory is cut short, the loop breaks
// and the call is fatal.
std::vector<uint8_t> icon_rgba_16(std::span<const uint8_t> ico) {
  // The type word at offset 2 is 1 for an icon file.
  if (ico.size() < 6 || le16(ico, 2) != 1) fatal("built-in application icon is not an icon file");
  const uint16_t count = le16(ico, 4);
  for (uint16_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16u * i;
    if (entry + 16 > ico.size()) break;
    // Bytes 0 and 1 are width and height, where 0 means 256, so only a literal 16 by 16 entry
    // matches.
    if (ico[entry] != 16 || ico[entry + 1] != 16) continue;
    const uint32_t size = le32(ico, entry + 8);
    const uint32_t offset = le32(ico, entry + 12);
    // The bitmap must hold at least its 40-byte header plus 16 x 16 x 4 = 1,024 pixel bytes.
    // Offset and size are added in size_t.
    if (static_cast<std::size_t>(offset) + size > ico.size() || size < 40 + 16 * 16 * 4) break;
    auto dib = ico.subspan(offset, size);
    // The header size must be 40 and the bit count at offset 14 must be 32.
    if (le32(dib, 0) != 40 || le16(dib, 14) != 32) break;
    // A 32-bit icon bitmap is stored bottom-up as BGRA.
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (int row = 0; row < 16; ++row) {
      // Output row 0 reads source row 15: 40 + 15 * 64 = 1,000.
      const std::size_t src = 40 + static_cast<std::size_t>(15 - row) * 16 * 4;
      for (int col = 0; col < 16; ++col) {
        const std::size_t s = src + static_cast<std::size_t>(col) * 4;
        uint8_t* d = &rgba[(static_cast<std::size_t>(row) * 16 + col) * 4];
        // Blue and red swap places; green and alpha keep theirs.
        d[0] = dib[s + 2];
        d[1] = dib[s + 1];
        d[2] = dib[s + 0];
        d[3] = dib[s + 3];
      }
    }
    return rgba;
  }
  fatal("built-in application icon has no 16 x 16 bitmap");
}

BuiltinConfig build_application_context(AssetSet assets) {
  const json conf = parse_builtin(builtin::kConfigJson, "configuration");
  const json package = parse_builtin(builtin::kPackageJson, "package record");
  const json capability = parse_builtin(builtin::kCapabilityJson, "window permission set");

  BuiltinConfig out;
  auto& c = out.config;
  c.product_name = conf.at("productName").get<std::string>();
  c.version = conf.at("version").get<std::string>();
  // The configuration's version is only validated; its text is kept and the parsed value
  // discarded.
  parse_version(c.version);
  c.identifier = conf.at("identifier").get<std::string>();
  c.frontend_dist = conf.at("build").value("frontendDist", std::string());
  c.dev_url = conf.at("build").value("devUrl", std::string());
  // A missing devUrl reads as the empty string, which fails this check, so the member is required
  // in effect.
  if (!c.dev_url.starts_with("http://") && !c.dev_url.starts_with("https://")) {
    fatal("built-in development address \"" + c.dev_url + "\" does not parse");
  }
  for (const auto& icon : conf.at("bundle").at("icon")) c.icons.push_back(icon.get<std::string>());
  for (const auto& w : conf.at("app").at("windows")) c.windows.push_back(window_config(w));
  const auto& csp = conf.at("app").at("security").at("csp");
  // A csp that is null or any other non-text value leaves csp unset.
  if (csp.is_string()) c.csp = csp.get<std::string>();

  auto& p = out.package;
  p.name = package.at("name").get<std::string>();
  p.version = parse_version(package.at("version").get<std::string>());
  p.authors = package.at("authors").get<std::string>();
  p.description = package.at("description").get<std::string>();
  p.package_name = package.at("packageName").get<std::string>();

  out.default_window_icon = icon_rgba_16(builtin::kApplicationIcon);

  out.permissions = permission_set(capability);

  // Copies the spans and the map pointer; the tables they refer to are not copied.
  out.asset_source = std::make_unique<AssetSet>(assets);
  return out;
}

}  // namespace corvella_lib

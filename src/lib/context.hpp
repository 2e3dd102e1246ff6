#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/assets.hpp"
#include "platform/access.hpp"
#include "platform/window.hpp"

namespace corvella_lib {

struct WindowConfig {
  corvella::platform::WindowAttributes attributes;
  bool create = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  std::string dev_url;
  std::vector<std::string> icons;
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;
};

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;
  std::string build;
};

struct PackageRecord {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

using corvella::platform::PermissionSet;

struct BuiltinConfig {
  AppConfig config;
  PackageRecord package;
  std::vector<uint8_t> default_window_icon;  // 16 x 16 RGBA, 1,024 bytes
  // Shared with the application, which checks every invoke against it.
  std::shared_ptr<const PermissionSet> permissions;
  std::unique_ptr<AssetSet> asset_source;
};

// Built once, on the context thread, from data compiled into the program.
// Fixed data that does not parse is a fatal error.
BuiltinConfig build_application_context(AssetSet assets);

// The 16 x 16 image of an icon file as RGBA rows, top to bottom.
std::vector<uint8_t> icon_rgba_16(std::span<const uint8_t> ico);

}  // namespace corvella_lib

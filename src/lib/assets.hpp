#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvella_lib {

// One built page file: its URL path and its brotli-compressed bytes.
struct EmbeddedAsset {
  std::string_view key;
  const uint8_t* data;
  std::size_t size;
};

// The static tables that start-up hands to the context builder. The
// embedded table is sorted by key (the build writes it so).
struct AssetSet {
  std::span<const EmbeddedAsset> embedded_assets;
  std::span<const std::string_view> script_hashes;
  const std::map<std::string, std::vector<std::string>>* page_csp_hashes = nullptr;
};

// Generated at build time from the page build.
extern const std::span<const EmbeddedAsset> EMBEDDED_ASSETS;
extern const std::span<const std::string_view> ASSET_SCRIPT_HASHES;

// The tables above; defined by the program (the unit tests have none).
AssetSet builtin_asset_set();

// The asset's bytes decompressed afresh, or nothing when the key is
// missing or its entry does not decompress.
std::optional<std::vector<uint8_t>> find_asset(std::span<const EmbeddedAsset> table, std::string_view key);

struct AssetResponse {
  std::vector<uint8_t> body;
  std::string content_type;
  std::string key;  // the key that answered
};

// Answers a request path of the application origin; a path that names no
// asset gets the page document.
AssetResponse resolve_asset_request(std::span<const EmbeddedAsset> table, std::string_view path);

}  // namespace corvella_lib

// Every request path a web view can make is answered, from a small table
// that has the shapes of the real one (and one entry that is not brotli).
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/assets.hpp"

namespace {

using corvella_lib::EmbeddedAsset;

// The keys and bodies own the data that entries point into, so entries are filled only once every
// add is done.
struct Table {
  std::vector<std::string> keys;
  std::vector<std::vector<uint8_t>> bodies;
  std::vector<EmbeddedAsset> entries;

  void add(std::string key, std::string_view content, bool compress = true) {
    // The buffer has Brotli's worst-case size. Brotli reads size as the room available and leaves
    // in it the bytes it actually wrote.
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    std::size_t size = out.size();
    if (compress) {
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const uint8_t*>(content.data()), &size, out.data());
      out.resize(size);
    } else {
      out.assign(content.begin(), content.end());
    }
    keys.push_back(std::move(key));
    bodies.push_back(std::move(out));
  }
};

const Table& table() {
  // Built once and shared by every input.
  static const Table t = [] {
    Table built;
    // Sorted by key, as the build writes it.
    built.add("/assets/broken-00000000.js", "not brotli at all", false);
    built.add("/assets/index-1a2b3c4d.css", "body{}");
    built.add("/assets/index-1a2b3c4d.js", "console.log(1)");
    built.add("/assets/pdf.worker-1a2b3c4d.mjs", "export {}");
    built.add("/favicon.svg", "<svg/>");
    built.add("/index.html", "<!doctype html><title>Corvella</title>");
    for (std::size_t i = 0; i < built.keys.size(); ++i) {
      built.entries.push_back({built.keys[i], built.bodies[i].data(), built.bodies[i].size()});
    }
    return built;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto& t = table();
  auto response = corvella_lib::resolve_asset_request(t.entries, path);
  // Every path, even an unknown or malformed one, must get a body, a content type and a key.
  if (response.body.empty() || response.content_type.empty() || response.key.empty()) __builtin_trap();
  // The entry that cannot be decoded must never be the one answered.
  if (response.key == "/assets/broken-00000000.js") __builtin_trap();
  return 0;
}

/*
 * Serves the page files compiled into the program. A request path is cut, percent-decoded and made
 * into a table key, and a few fallback keys are tried in turn. Each hit is brotli-decompressed
 * afresh. The look-up is a binary search, so it relies on the table being sorted by key. HTML
 * bodies are made valid UTF-8 before they are returned.
 */
#include "lib/assets.hpp"

#include <algorithm>

#include <brotli/decode.h>

#include "json/utf8.hpp"

namespace corvella_lib {
namespace {

// Size of the output buffer for each decompression step; its contents are copied out after every
// step.
constexpr std::size_t kChunk = 4096;

// -1 marks a character that is not a hex digit, so percent_decode keeps that escape as literal
// text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Two characters must follow the '%'. "%4" at the end or "%zz" is kept as written.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_value(path[i + 1]);
      const int lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // The byte may be anything. %2F becomes a '/' here, and candidate_key then splits on it
        // like any other separator.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  return out;
}

// "/" followed by the segments, "\" separating as "/" does, empty ones dropped.
std::string candidate_key(std::string_view candidate) {
  // For example, "a//b\c/" gives "/a/b/c", and "" or "//" gives "/". After a trailing separator,
  // start equals the size, no segment is added, and the loop breaks.
  std::string key;
  std::size_t start = 0;
  while (start <= candidate.size()) {
    const std::size_t end = candidate.find_first_of("/\\", start);
    const std::size_t stop = end == std::string_view::npos ? candidate.size() : end;
    if (stop > start) {
      key.push_back('/');
      key.append(candidate.substr(start, stop - start));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string content_type_for(std::string_view key) {
  const auto ends = [&](std::string_view ext) { return key.ends_with(ext); };
  if (ends(".html")) return "text/html";
  if (ends(".css")) return "text/css";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".json")) return "application/json";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace

std::optional<std::vector<uint8_t>> find_asset(std::span<const EmbeddedAsset> table, std::string_view key) {
  // The comparator orders entries against a key, which needs a sorted table. The equality test
  // tells a hit from a mere insertion point.
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  if (it == table.end() || it->key != key) return std::nullopt;

  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<uint8_t> out;
  // The compressed size is only a first guess; the vector grows past it as needed.
  out.reserve(it->size);
  const uint8_t* next_in = it->data;
  std::size_t available_in = it->size;
  uint8_t chunk[kChunk];
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Starting the result as NEEDS_MORE_OUTPUT makes the loop run at least once.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
    uint8_t* next_out = chunk;
    std::size_t available_out = kChunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // The bytes of every step are appended, even on a failing step, but a failing result discards
    // them below.
    out.insert(out.end(), chunk, next_out);
    // Input is whole: asking for more means the entry is truncated.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) break;
  }
  BrotliDecoderDestroyInstance(state);
  // A decoder error and truncated input both give nothing.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

AssetResponse resolve_asset_request(std::span<const EmbeddedAsset> table, std::string_view path) {
  // The query and fragment are cut before decoding, so an encoded %3F stays part of the name.
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  // Only one trailing slash is removed; candidate_key drops any empty segments left over.
  if (path.ends_with('/')) path.remove_suffix(1);
  // Bytes that are not UTF-8 after decoding become U+FFFD, so the key text is valid UTF-8.
  std::string decoded = corvella::json::lossy_utf8(percent_decode(path));

  std::string p;
  if (decoded.empty()) {
    p = "index.html";
  } else {
    p = decoded.front() == '/' ? decoded.substr(1) : decoded;
  }

  // Tried in order. For "/about": /about, /about.html, /about/index.html, then /index.html. For an
  // empty path: index.html first, so the later tries rarely matter.
  for (const std::string& candidate : {p, p + ".html", p + "/index.html", std::string("index.html")}) {
    const std::string key = candidate_key(candidate);
    auto bytes = find_asset(table, key);
    if (!bytes) continue;
    // The content type comes from the key that answered, so a fallback to the index is served as
    // text/html.
    AssetResponse response{std::move(*bytes), content_type_for(key), key};
    if (key.ends_with(".html")) {
      const std::string_view raw(reinterpret_cast<const char*>(response.body.data()), response.body.size());
      if (!corvella::json::is_valid_utf8(raw)) {
        std::string text = corvella::json::lossy_utf8(raw);
        response.body.assign(text.begin(), text.end());
      }
    }
    return response;
  }
  // Only a table without the page document gets here.
  return AssetResponse{{}, "text/html", {}};
}

}  // namespace corvella_lib

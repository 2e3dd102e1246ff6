/*
 * Tests the lookup of embedded, brotli-compressed web assets. A fixture builds a small table
 * sorted by key, and the tests drive find_asset, which decompresses one exact key, and
 * resolve_asset_request, which maps a request path to a key, a content type and a body. Request
 * paths are normalised: query and fragment dropped, %XX decoded once, backslashes and repeated or
 * trailing slashes folded. Anything unresolved falls back to /index.html. An entry that won't
 * decompress, whether corrupt or truncated, is treated as absent. Large entries and HTML
 * containing invalid UTF-8 are covered too.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "lib/assets.hpp"

namespace corvella_lib {
namespace {

// The buffer starts at brotli's bound for the input size plus slack. BrotliEncoderCompress then
// updates size to the bytes actually written, and the vector is shrunk to that size.
std::vector<uint8_t> compress(const std::string& text) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small table shaped like the built one, sorted by key, with one entry
// whose bytes are not brotli.
class AssetTable : public ::testing::Test {
 protected:
  // Keys are added in byte order, which matches how the built table is sorted: "/assets/…" <
  // "/broken" < "/broken.html" < "/corvella.svg" < "/index.html". The table entries point into
  // blobs_, so they are built only once every entry has been added.
  void SetUp() override {
    add("/assets/index-Ab12Cd34.css", "body{}");
    add("/assets/index-Ab12Cd34.js", "console.log(1)");
    add("/assets/pdf.worker-Zz99Yy88.mjs", "export {}");
    add("/broken", std::vector<uint8_t>{0xff, 0x00, 0x13, 0x37});
    add("/broken.html", "<p>fallback for broken</p>");
    add("/corvella.svg", "<svg/>");
    add("/index.html", "<!doctype html><title>Corvella</title>");
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      table_.push_back({keys_[i], blobs_[i].data(), blobs_[i].size()});
    }
  }

  // Text entries are stored compressed.
  void add(std::string key, const std::string& text) { add(std::move(key), compress(text)); }
  // The raw-bytes overload stores bytes as given, which is how the non-brotli "/broken" entry gets
  // in.
  void add(std::string key, std::vector<uint8_t> bytes) {
    keys_.push_back(std::move(key));
    blobs_.push_back(std::move(bytes));
  }

  // keys_ and blobs_ are parallel by index. table_ refers to their storage, so the fixture must
  // outlive every lookup made on it.
  std::vector<std::string> keys_;
  std::vector<std::vector<uint8_t>> blobs_;
  std::vector<EmbeddedAsset> table_;
};

// The cases show what resolution does. The query and fragment are cut off. Percent escapes are
// decoded. Backslashes and repeated or trailing slashes are folded. A missing path is tried with
// ".html" appended, as "/index" and "/broken" show. Anything still unresolved gets /index.html.
// The content type follows the chosen key's extension, and .mjs counts as JavaScript.
TEST_F(AssetTable, RequestPathsFindTheirAsset) {
  struct Case {
    std::string path;
    std::string key;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index.html?window=prompter#prompter", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/assets/", "/index.html", "text/html"},
      {"/INDEX.HTML", "/index.html", "text/html"},
      {"/%69ndex.html", "/index.html", "text/html"},
      {"/assets/index-Ab12Cd34%2ejs", "/assets/index-Ab12Cd34.js", "text/javascript"},
      {"/assets\\index-Ab12Cd34.css", "/assets/index-Ab12Cd34.css", "text/css"},
      {"//assets//index-Ab12Cd34.css/", "/assets/index-Ab12Cd34.css", "text/css"},
      {"/assets/index-Missing.css", "/index.html", "text/html"},
      {"/assets/pdf.worker-Zz99Yy88.mjs", "/assets/pdf.worker-Zz99Yy88.mjs", "text/javascript"},
      {"/corvella.svg#x", "/corvella.svg", "image/svg+xml"},
      // A '%' without two hex digits is literal, so these name nothing.
      {"/%zzindex.html", "/index.html", "text/html"},
      {"/index.html%", "/index.html", "text/html"},
      // An entry that does not decompress counts as missing.
      {"/broken", "/broken.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each response is checked against the key it chose and against the bytes find_asset yields
    // for that key.
    const auto response = resolve_asset_request(table_, c.path);
    EXPECT_EQ(response.key, c.key);
    EXPECT_EQ(response.content_type, c.type);
    const auto expected = find_asset(table_, c.key);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(response.body, *expected);
  }
}

// "%25" decodes to '%', and decoding runs once, so "/%2569ndex.html" becomes the literal text
// "/%69ndex.html". That key is missing at first, so resolution falls back to /index.html.
TEST_F(AssetTable, PercentEncodedLiteralPercentIsNotDecodedTwice) {
  // "%2569" decodes to the text "%69", which is not decoded again.
  EXPECT_EQ(resolve_asset_request(table_, "/%2569ndex.html").key, "/index.html");
  add("/%69ndex.html", "literal");
  // '%' (0x25) sorts before every letter, so putting the new entry first keeps the table in byte
  // order.
  std::vector<EmbeddedAsset> table = {{keys_.back(), blobs_.back().data(), blobs_.back().size()}};
  table.insert(table.end(), table_.begin(), table_.end());
  // Once the literal key exists, the request resolves to it instead of falling back.
  EXPECT_EQ(resolve_asset_request(table, "/%2569ndex.html").key, "/%69ndex.html");
}

// Unlike resolve_asset_request, find_asset matches the key bytes exactly: a different case or a
// missing leading slash finds nothing, and an entry that fails to decompress yields an empty
// optional.
TEST_F(AssetTable, FindAssetDecompressesExactBytes) {
  const auto page = find_asset(table_, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(std::string(page->begin(), page->end()), "<!doctype html><title>Corvella</title>");
  EXPECT_FALSE(find_asset(table_, "/Index.html"));
  EXPECT_FALSE(find_asset(table_, "/broken"));
  EXPECT_FALSE(find_asset(table_, "index.html"));
}

TEST(AssetDecoding, TruncatedEntryCountsAsMissing) {
  // Cutting the stream in half leaves brotli's output unfinished, and that must read as a missing
  // entry, not as a partial body.
  auto bytes = compress(std::string(10000, 'x') + "tail");
  bytes.resize(bytes.size() / 2);
  std::vector<EmbeddedAsset> table = {{"/index.html", bytes.data(), bytes.size()}};
  EXPECT_FALSE(find_asset(table, "/index.html"));
}

TEST(AssetDecoding, LargeEntryDecompressesAcrossManyChunks) {
  std::string text;
  // Builds a long comma-separated text of varied numbers, so the compressed stream must be decoded
  // in many output chunks.
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 104729) + ",";
  const auto bytes = compress(text);
  std::vector<EmbeddedAsset> table = {{"/assets/big.js", bytes.data(), bytes.size()}};
  const auto out = find_asset(table, "/assets/big.js");
  ASSERT_TRUE(out);
  EXPECT_EQ(std::string(out->begin(), out->end()), text);
}

// The HTML body is passed through lossy UTF-8 conversion: the stray 0xFF becomes U+FFFD, the bytes
// EF BF BD.
TEST(AssetDecoding, HtmlWithInvalidUtf8IsServedAsLossyText) {
  const auto bytes = compress("<p>\xff</p>");
  std::vector<EmbeddedAsset> table = {{"/index.html", bytes.data(), bytes.size()}};
  const auto response = resolve_asset_request(table, "/");
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "<p>\xEF\xBF\xBD</p>");
}

}  // namespace
}  // namespace corvella_lib

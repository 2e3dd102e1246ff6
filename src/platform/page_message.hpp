#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "platform/invoke.hpp"
#include "platform/result.hpp"

namespace corvella::platform {

// A whole-file read answers up to 128 MiB; a page message carrying that much
// as a list of numbers is about four times as long, and nothing the page
// sends comes near it.
inline constexpr std::size_t kMaxPageMessageBytes = std::size_t{64} << 20;
// Every value is copied and written out recursively further on; a page must
// not be able to exhaust the stack with deep nesting.
inline constexpr int kMaxPageMessageDepth = 128;

// An invoke as the page's bridge sends it: {"cmd": text, "args": object}
// or {"cmd": text, "bytes": [0..255, ...]}.
struct PageMessage {
  std::string command;
  std::variant<Json, Bytes> payload = Json::object();
};

// Decodes one message from a page. Everything a page can send is outside
// input: anything malformed is refused with a text that says what is wrong,
// and nothing is thrown. The whole text is the message: anything after its
// JSON value, a NUL included, is refused. An escaped surrogate that is not
// half of a valid pair reads as U+FFFD, as a page's JSON.stringify writes a
// lone surrogate of its text as such an escape.
Result<PageMessage> decode_page_message(std::string_view text) noexcept;

}  // namespace corvella::platform

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvella::json {

inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

struct Utf8Unit {
  char32_t code_point;  // kInvalidCodePoint for an ill-formed part
  std::size_t length;   // bytes taken, at least 1
};

// One code point at `pos`, or the maximal subpart of an ill-formed sequence,
// so that each broken sequence yields exactly one replacement character.
Utf8Unit decode_utf8_at(std::string_view bytes, std::size_t pos);

// The bytes as UTF-8, each ill-formed part replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace corvella::json

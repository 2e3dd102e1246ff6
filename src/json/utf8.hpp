#pragma once

#include <string>
#include <string_view>

namespace corvella::json {

// Bytes read as UTF-8, each invalid sequence (its maximal valid prefix, or
// one byte) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace corvella::json

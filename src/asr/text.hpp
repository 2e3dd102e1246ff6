#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/utf8.hpp"

// Byte-level text helpers of the speech bridge: paths and pipe lines arrive
// as bytes that need not be UTF-8.
namespace corvella_lib::asr {

using corvella::json::is_valid_utf8;
using corvella::json::lossy_utf8;

// Removes leading and trailing characters with the Unicode White_Space
// property. Expects valid UTF-8.
std::string_view trim_white_space(std::string_view utf8);

// A path text for an error message, between double quotes, with
// unprintable characters escaped so the operator can see exactly what was
// tried: \\ \" \' \t \r \n \0, \u{hex} for control, format, separator,
// unassigned and grapheme-extending characters, \xNN for a byte that is not
// UTF-8.
std::string quoted_form(std::string_view bytes);

// "<system message> (os error N)".
std::string os_error_text(int code);

}  // namespace corvella_lib::asr

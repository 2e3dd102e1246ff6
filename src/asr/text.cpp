/*
 * UTF-8 text helpers that use ICU character properties. trim_white_space and quoted_form walk
 * their input one code point at a time with decode_utf8_at: kInvalidCodePoint stops trimming, and
 * in quoting it switches to byte escapes. quoted_form rebuilds each character with
 * needs_unicode_escape, append_hex and append_utf8. os_error_text stands apart: it formats an
 * errno value with the system's message.
 */
#include "asr/text.hpp"

#include "json/utf8.hpp"

#include <cstring>

#include <unicode/uchar.h>

namespace corvella_lib::asr {
namespace {

using corvella::json::decode_utf8_at;
using corvella::json::kInvalidCodePoint;

// Re-encodes a code point the decoder already accepted, in one to four bytes chosen by its size;
// U+00E9, for example, gives 0xC3 0xA9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool needs_unicode_escape(char32_t cp) {
  if (cp == U' ') return false;
  const auto c = static_cast<UChar32>(cp);
  const auto mask = U_GET_GC_MASK(c);
  if (mask & (U_GC_C_MASK | U_GC_Z_MASK)) return true;
  // A combining mark such as U+0301 is escaped instead of being left to merge with the character
  // before it.
  return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
}

void append_hex(std::string& out, uint32_t value, bool pad_two) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (pad_two && digits.size() < 2) digits.insert(digits.begin(), '0');
  out += digits;
}

}  // namespace

std::string_view trim_white_space(std::string_view utf8) {
  std::size_t begin = 0;
  std::size_t end = utf8.size();
  // Leading: decode forwards.
  while (begin < end) {
    const auto d = decode_utf8_at(utf8, begin);
    if (d.code_point == kInvalidCodePoint || !u_isUWhiteSpace(static_cast<UChar32>(d.code_point))) break;
    begin += d.length;
  }
  // Trailing: step back to each code point's lead byte.
  while (end > begin) {
    // Backs over continuation bytes to the lead byte. The length check then stops the trim when
    // that sequence does not end exactly at end, instead of cutting into a character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
    const auto d = decode_utf8_at(utf8, start);
    if (d.code_point == kInvalidCodePoint || start + d.length != end ||
        !u_isUWhiteSpace(static_cast<UChar32>(d.code_point))) {
      break;
    }
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

std::string quoted_form(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto d = decode_utf8_at(bytes, pos);
    if (d.code_point == kInvalidCodePoint) {
      // Each byte of an undecodable sequence is shown on its own; a lone 0xFF, for example,
      // becomes \xff.
      for (std::size_t i = 0; i < d.length; ++i) {
        out += "\\x";
        append_hex(out, static_cast<unsigned char>(bytes[pos + i]), true);
      }
      pos += d.length;
      continue;
    }
    const char32_t cp = d.code_point;
    switch (cp) {
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\'':
        out += "\\'";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (needs_unicode_escape(cp)) {
          out += "\\u{";
          append_hex(out, static_cast<uint32_t>(cp), false);
          out += "}";
        } else {
          append_utf8(out, cp);
        }
    }
    pos += d.length;
  }
  out += "\"";
  return out;
}

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace corvella_lib::asr

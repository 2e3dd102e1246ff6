/*
 * Decodes UTF-8 one unit at a time. The lossy copy and the validity check both walk the input with
 * that one decoder, so they agree on where each ill-formed part starts and ends.
 */
#include "json/utf8.hpp"

namespace corvella::json {

Utf8Unit decode_utf8_at(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};

  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    // E0 needs a second byte of A0 or more, which rules out overlong forms; ED stops at 9F, which
    // rejects the surrogates U+D800 to U+DFFF.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    // F0 starting at 90 rules out overlong forms; F4 stopping at 8F keeps code points at or below
    // U+10FFFF.
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {kInvalidCodePoint, 1};
  }

  std::size_t i = 1;
  for (; i <= need; ++i) {
    // A sequence cut off by the end is one ill-formed part of the bytes seen so far; E2 82 at the
    // end gives length 2.
    if (pos + i >= s.size()) return {kInvalidCodePoint, i};
    const unsigned char c = byte(pos + i);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    // The offending byte is not taken: for a bad byte at i, the length is i, so the next call
    // starts on that byte.
    if (c < min || c > max) return {kInvalidCodePoint, i};
    cp = (cp << 6) | (c & 0x3F);
  }
  // After a full sequence i is need + 1, the whole length.
  return {cp, i};
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Unit unit = decode_utf8_at(bytes, pos);
    if (unit.code_point == kInvalidCodePoint) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(pos, unit.length));
    }
    pos += unit.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Unit unit = decode_utf8_at(bytes, pos);
    if (unit.code_point == kInvalidCodePoint) return false;
    pos += unit.length;
  }
  return true;
}

}  // namespace corvella::json

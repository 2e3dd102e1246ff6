/*
 * Parses one line of JSON text into an nlohmann::json value, or into an error message that names
 * the fault with a line and a column. parse_line hands the text to a fresh Reader, whose run
 * drives a recursive descent. parse_value dispatches on the first byte to literals, numbers,
 * strings, arrays and objects, and all of them advance the shared pos_ cursor. The first fault
 * records its kind and position through fail_at, and every caller then returns false at once, so
 * run turns exactly that fault into text. Strings are checked for well-formed UTF-8 and have their
 * escapes decoded. Integers that fit stay integers; every other number goes through from_chars as
 * a double.
 */
#include "json/line_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

namespace corvella::json {

namespace {

using Json = nlohmann::json;

// Nesting cap that enter checks: the 127th nested open bracket still parses, and the 128th reports
// recursion limit exceeded.
constexpr int kMaxDepth = 127;

enum class Fault {
  EofList,
  EofObject,
  EofString,
  EofValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidCodePoint,
  ControlCharacter,
  KeyMustBeString,
  LoneLeadingSurrogate,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimit,
};

// These are the texts used in error messages; the final return covers a value outside the
// enumeration.
const char* describe(Fault fault) {
  switch (fault) {
    case Fault::EofList:
      return "EOF while parsing a list";
    case Fault::EofObject:
      return "EOF while parsing an object";
    case Fault::EofString:
      return "EOF while parsing a string";
    case Fault::EofValue:
      return "EOF while parsing a value";
    case Fault::ExpectedColon:
      return "expected `:`";
    case Fault::ExpectedListCommaOrEnd:
      return "expected `,` or `]`";
    case Fault::ExpectedObjectCommaOrEnd:
      return "expected `,` or `}`";
    case Fault::ExpectedIdent:
      return "expected ident";
    case Fault::ExpectedValue:
      return "expected value";
    case Fault::InvalidEscape:
      return "invalid escape";
    case Fault::InvalidNumber:
      return "invalid number";
    case Fault::NumberOutOfRange:
      return "number out of range";
    case Fault::InvalidCodePoint:
      return "invalid unicode code point";
    case Fault::ControlCharacter:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Fault::KeyMustBeString:
      return "key must be a string";
    case Fault::LoneLeadingSurrogate:
      return "lone leading surrogate in hex escape";
    case Fault::TrailingComma:
      return "trailing comma";
    case Fault::TrailingCharacters:
      return "trailing characters";
    case Fault::UnexpectedEndOfHexEscape:
      return "unexpected end of hex escape";
    case Fault::RecursionLimit:
      return "recursion limit exceeded";
  }
  return "invalid JSON";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts both letter cases; -1 marks a byte that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence starting at p (lead byte >= 0x80),
// or 0 when it is not one: no overlong forms, no surrogates, nothing past
// U+10FFFF.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  const auto avail = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < avail && p[i] >= lo && p[i] <= hi;
  };
  // The byte ranges rule out C0 and C1 (overlong), E0 with a second byte below A0 (overlong), ED
  // with one above 9F (surrogates), F0 below 90 (overlong) and F4 above 8F (past U+10FFFF). F5 and
  // up give 0, and so does a sequence cut off by end.
  if (lead >= 0xC2 && lead <= 0xDF) return cont(1) ? 2 : 0;
  if (lead == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (lead == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (lead == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (lead == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// A recursive-descent reader over one line. Positions follow one rule: a
// fault noticed on a byte already taken is reported at that byte; a fault
// noticed by looking at the next byte is reported at the next byte; both
// are capped at the length of the text when it ended early.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text), pos_(0) {}

  // A value followed only by spaces, tabs, CR or LF succeeds. Anything else after it fails with
  // trailing characters; "1 2", for example, fails at column 3.
  platform::Result<Json> run() {
    Json value;
    if (parse_value(value)) {
      skip_space();
      if (pos_ < text_.size()) peek_fail(Fault::TrailingCharacters);
    }
    if (failed_) return platform::Error{message()};
    return value;
  }

 private:
  // Reports at the last byte taken (pos_ counts the bytes taken).
  bool fail(Fault fault) { return fail_at(fault, pos_); }
  // Reports at the byte looked at and not taken.
  bool peek_fail(Fault fault) { return fail_at(fault, std::min(text_.size(), pos_ + 1)); }

  bool fail_at(Fault fault, std::size_t index) {
    failed_ = true;
    fault_ = fault;
    fault_index_ = index;
    return false;
  }

  std::string message() const {
    const std::string_view before = text_.substr(0, fault_index_);
    const std::size_t last_lf = before.rfind('\n');
    const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < line_start; ++i) line += text_[i] == '\n' ? 1 : 0;
    std::string out = describe(fault_);
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(fault_index_ - line_start);
    return out;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  // Dispatches on the first byte. A minus is taken here so that parse_number starts on a digit,
  // and literals are checked letter by letter after their first byte.
  bool parse_value(Json& out) {
    skip_space();
    if (at_end()) return peek_fail(Fault::EofValue);
    switch (peek()) {
      case 'n':
        ++pos_;
        if (!parse_ident("ull")) return false;
        out = nullptr;
        return true;
      case 't':
        ++pos_;
        if (!parse_ident("rue")) return false;
        out = true;
        return true;
      case 'f':
        ++pos_;
        if (!parse_ident("alse")) return false;
        out = false;
        return true;
      case '-':
        ++pos_;
        return parse_number(out, true);
      case '"': {
        ++pos_;
        std::string s;
        if (!parse_string(s)) return false;
        out = std::move(s);
        return true;
      }
      case '[':
        return parse_array(out);
      case '{':
        return parse_object(out);
      default:
        if (is_digit(peek())) return parse_number(out, false);
        return peek_fail(Fault::ExpectedValue);
    }
  }

  // A wrong letter is reported at itself: "nulx" gives expected ident at column 4, the column of
  // the x.
  bool parse_ident(const char* rest) {
    for (const char* c = rest; *c != '\0'; ++c) {
      if (at_end()) return fail(Fault::EofValue);
      if (text_[pos_++] != *c) return fail(Fault::ExpectedIdent);
    }
    return true;
  }

  // Counts the level before taking the bracket, so a bracket nested too deep is reported at
  // itself. depth_ is lowered only on success, which is enough because any fault ends the whole
  // parse.
  bool enter() {
    if (++depth_ > kMaxDepth) return peek_fail(Fault::RecursionLimit);
    ++pos_;
    return true;
  }

  bool parse_array(Json& out) {
    if (!enter()) return false;
    out = Json::array();
    auto& elements = out.get_ref<Json::array_t&>();
    bool first = true;
    for (;;) {
      skip_space();
      if (at_end()) return peek_fail(Fault::EofList);
      if (peek() == ']') {
        ++pos_;
        break;
      }
      if (!first) {
        if (peek() != ',') return peek_fail(Fault::ExpectedListCommaOrEnd);
        ++pos_;
        skip_space();
        if (at_end()) return peek_fail(Fault::EofValue);
        // After a comma, a closing bracket is a trailing-comma fault, not an empty element. "[]"
        // is accepted only through the check above, on the first pass.
        if (peek() == ']') return peek_fail(Fault::TrailingComma);
      }
      first = false;
      elements.emplace_back();
      if (!parse_value(elements.back())) return false;
    }
    --depth_;
    return true;
  }

  bool parse_object(Json& out) {
    if (!enter()) return false;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    bool first = true;
    std::string key;
    for (;;) {
      skip_space();
      if (at_end()) return peek_fail(Fault::EofObject);
      if (peek() == '}') {
        ++pos_;
        break;
      }
      if (!first) {
        if (peek() != ',') return peek_fail(Fault::ExpectedObjectCommaOrEnd);
        ++pos_;
        skip_space();
        if (at_end()) return peek_fail(Fault::EofValue);
        if (peek() == '}') return peek_fail(Fault::TrailingComma);
      }
      first = false;
      // Also reached for input like "{,": after '{' or a comma, only a quoted key may follow.
      if (peek() != '"') return peek_fail(Fault::KeyMustBeString);
      ++pos_;
      key.clear();
      if (!parse_string(key)) return false;
      skip_space();
      if (at_end()) return peek_fail(Fault::EofObject);
      if (peek() != ':') return peek_fail(Fault::ExpectedColon);
      ++pos_;
      // A repeated key takes the value read last.
      Json& slot = members[key];
      // operator[] creates the slot as null, and parse_value then fills it in place.
      if (!parse_value(slot)) return false;
    }
    --depth_;
    return true;
  }

  // Reads four hex digits after "\u"; pos_ is at the first of them.
  bool read_hex4(std::uint32_t& out) {
    if (text_.size() - pos_ < 4) {
      pos_ = text_.size();
      return fail(Fault::EofString);
    }
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(text_[pos_++]);
      if (v < 0) return fail(Fault::InvalidEscape);
      n = (n << 4) | static_cast<std::uint32_t>(v);
    }
    out = n;
    return true;
  }

  // pos_ is just after 'u'.
  bool parse_unicode_escape(std::string& out) {
    std::uint32_t n = 0;
    if (!read_hex4(n)) return false;
    // A trailing surrogate with no leading one is refused here. Values outside both surrogate
    // ranges are encoded as they are.
    if (n >= 0xDC00 && n <= 0xDFFF) return fail(Fault::LoneLeadingSurrogate);
    if (n < 0xD800 || n > 0xDBFF) {
      append_utf8(out, n);
      return true;
    }
    // A leading surrogate must be followed at once by a trailing one.
    if (at_end()) return fail(Fault::EofString);
    if (text_[pos_++] != '\\') return fail(Fault::UnexpectedEndOfHexEscape);
    if (at_end()) return fail(Fault::EofString);
    if (text_[pos_++] != 'u') return fail(Fault::UnexpectedEndOfHexEscape);
    std::uint32_t n2 = 0;
    if (!read_hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(Fault::LoneLeadingSurrogate);
    append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  // pos_ is just after the opening quotation mark; appends the decoded text.
  bool parse_string(std::string& out) {
    const auto* const data = reinterpret_cast<const unsigned char*>(text_.data());
    const auto* const end = data + text_.size();
    // run marks where the literal bytes not yet copied begin. Valid UTF-8 sequences stay inside
    // that span, and only a quote or an escape flushes it into out.
    std::size_t run = pos_;
    for (;;) {
      // Plain ASCII is the common case: skip it in one go.
      while (pos_ < text_.size()) {
        const unsigned char b = data[pos_];
        if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
        ++pos_;
      }
      if (at_end()) return fail(Fault::EofString);
      const unsigned char b = data[pos_];
      if (b >= 0x80) {
        const std::size_t len = utf8_sequence_length(data + pos_, end);
        // Reported one past the bad lead byte, which is that byte's 1-based column.
        if (len == 0) return fail_at(Fault::InvalidCodePoint, pos_ + 1);
        pos_ += len;
        continue;
      }
      if (b == '"') {
        out.append(text_.data() + run, pos_ - run);
        ++pos_;
        return true;
      }
      // Only a raw byte below 0x20 gets this far; it is taken first, so the fault is reported at
      // that byte.
      if (b != '\\') {
        ++pos_;
        return fail(Fault::ControlCharacter);
      }
      out.append(text_.data() + run, pos_ - run);
      ++pos_;
      if (at_end()) return fail(Fault::EofString);
      switch (text_[pos_++]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!parse_unicode_escape(out)) return false;
          break;
        default:
          return fail(Fault::InvalidEscape);
      }
      run = pos_;
    }
  }

  // pos_ is at the first digit (after the minus sign of a negative number).
  bool parse_number(Json& out, bool negative) {
    // start keeps the minus sign inside the span, so from_chars, which accepts a leading '-',
    // reads the whole literal.
    const std::size_t start = negative ? pos_ - 1 : pos_;
    if (at_end()) return fail(Fault::EofValue);
    const char first = text_[pos_++];
    std::uint64_t significand = 0;
    bool is_integer = true;
    bool nonzero = false;
    // Decimal places of the first non-zero digit, for telling overflow
    // from underflow: the value lies in [10^(magnitude-1), 10^magnitude).
    std::int64_t magnitude = 0;
    if (first == '0') {
      // A leading zero must stand alone: "01" fails at the '1', while "0.5" and "0e1" go on.
      if (!at_end() && is_digit(peek())) return peek_fail(Fault::InvalidNumber);
    } else if (first >= '1' && first <= '9') {
      nonzero = true;
      significand = static_cast<std::uint64_t>(first - '0');
      magnitude = 1;
      while (!at_end() && is_digit(peek())) {
        const auto digit = static_cast<std::uint64_t>(peek() - '0');
        // Once the next digit would overflow uint64, accumulation stops and the number becomes a
        // double, but magnitude keeps counting; twenty nines give magnitude 20.
        if (is_integer && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) is_integer = false;
        if (is_integer) significand = significand * 10 + digit;
        ++magnitude;
        ++pos_;
      }
    } else {
      return fail(Fault::InvalidNumber);
    }

    if (!at_end() && peek() == '.') {
      is_integer = false;
      ++pos_;
      const std::size_t digits_start = pos_;
      std::int64_t place = 0;
      while (!at_end() && is_digit(peek())) {
        --place;
        // Only the first non-zero fraction digit sets magnitude. In "0.00123" that digit is in the
        // third place, so magnitude is -2 and the value lies in [10^-3, 10^-2).
        if (!nonzero && peek() != '0') {
          nonzero = true;
          magnitude = place + 1;
        }
        ++pos_;
      }
      // A dot needs at least one digit after it: "1." at the end of the text reports EOF, and
      // "1.x" reports an invalid number.
      if (pos_ == digits_start) return peek_fail(at_end() ? Fault::EofValue : Fault::InvalidNumber);
    }

    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_integer = false;
      ++pos_;
      bool negative_exp = false;
      if (!at_end() && (peek() == '+' || peek() == '-')) negative_exp = text_[pos_++] == '-';
      if (at_end()) return fail(Fault::EofValue);
      const char d = text_[pos_++];
      if (!is_digit(d)) return fail(Fault::InvalidNumber);
      std::int64_t exponent = d - '0';
      while (!at_end() && is_digit(peek())) {
        exponent = exponent * 10 + (peek() - '0');
        ++pos_;
        if (exponent > std::numeric_limits<std::int32_t>::max()) {
          // No double reaches this far up; far down everything is zero.
          if (nonzero && !negative_exp) return fail(Fault::NumberOutOfRange);
          while (!at_end() && is_digit(peek())) ++pos_;
          out = negative ? -0.0 : 0.0;
          return true;
        }
      }
      // magnitude now gives the decimal exponent of the whole value; "0.00123e5", for example,
      // gives -2 + 5 = 3, matching 123.
      magnitude += negative_exp ? -exponent : exponent;
    }

    if (is_integer) {
      if (!negative) {
        out = significand;
      } else if (significand <= std::uint64_t{1} << 63) {
        out = static_cast<std::int64_t>(0 - significand);
      } else {
        is_integer = false;
      }
      if (is_integer) return true;
    }

    double value = 0.0;
    const char* const first_char = text_.data() + start;
    const char* const last_char = text_.data() + pos_;
    const auto [ptr, ec] = std::from_chars(first_char, last_char, value);
    // Out of range can mean too large or too small, and magnitude decides which. "1e400" has
    // magnitude 401 and fails. "1e-400" has magnitude -399 and becomes zero with the number's
    // sign.
    if (ec == std::errc::result_out_of_range) {
      if (nonzero && magnitude > 0) return fail(Fault::NumberOutOfRange);
      value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != last_char) {
      return fail(Fault::InvalidNumber);
    }
    out = value;
    return true;
  }

  std::string_view text_;
  std::size_t pos_;
  // depth_ counts the open arrays and objects. failed_, fault_ and fault_index_ hold the fault
  // that ended the parse, and message reads them only when failed_ is set.
  int depth_ = 0;
  bool failed_ = false;
  Fault fault_ = Fault::ExpectedValue;
  std::size_t fault_index_ = 0;
};

}  // namespace

// Each call parses with a fresh Reader, so no state carries over from one line to the next.
platform::Result<Json> parse_line(std::string_view line) { return Reader(line).run(); }

}  // namespace corvella::json

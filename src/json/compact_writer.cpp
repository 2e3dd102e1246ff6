/*
 * Serialises nlohmann::json values into one compact JSON form, appending to a string the caller
 * owns. write_value recurses through arrays and objects. It hands strings to write_string, which
 * escapes through a precomputed byte table, and doubles to write_double, which lays out to_chars
 * digits in append_finite_double. format_double uses that same layout for display text.
 * ObjectWriter builds an object member by member on the same string, in call order, adds the
 * commas itself, and is closed by finish.
 */
#include "json/compact_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace corvella::json {

namespace {

template <class Int>
void append_integer(std::string& out, Int value) {
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  (void)ec;  // 24 bytes hold every 64-bit integer
  out.append(buf.data(), end);
}

// Writes the sign and then the digits, with no '+' and no padding; -7 gives "-7" and 21 gives
// "21".
void append_exponent(std::string& out, int exponent) {
  if (exponent < 0) {
    out += '-';
    exponent = -exponent;
  }
  append_integer(out, exponent);
}

// Shortest round-trip digits laid out so that the text always carries a
// fraction or an exponent: plain notation while the decimal exponent stays
// in [-5, 16], scientific (without '+' or padding) beyond it. to_chars picks
// the same digits as any shortest round-trip formatter; only the layout is
// ours.
void append_finite_double(std::string& out, double value) {
  // -0.0 keeps its sign bit and comes out as "-0.0"; the rest of the function works on the
  // magnitude.
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0.0) {
    out += "0.0";
    return;
  }

  std::array<char, 40> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  (void)ec;  // 40 bytes hold the longest shortest form, "d.dddddddddddddddde-324"

  // Split "d[.ddd]e±xx" into its digit string and decimal exponent.
  std::array<char, 20> digits{};
  int length = 0;
  const char* p = buf.data();
  // For 123.45, to_chars gives "1.2345e+02", so digits becomes "12345" (length 5) and sci_exponent
  // becomes 2.
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[static_cast<std::size_t>(length++)] = *p;
  }
  int sci_exponent = 0;
  if (p != end) {
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    std::from_chars(p, end, sci_exponent);
    if (negative) sci_exponent = -sci_exponent;
  }
  // value = digits × 10^k, with 10^(kk-1) <= value < 10^kk
  const int kk = sci_exponent + 1;
  const int k = kk - length;
  const char* d = digits.data();

  // Whole values below 10^16 are padded with zeros; 1.5e15 becomes "1500000000000000.0". At 1e16,
  // kk reaches 17 and the last branch writes "1e16".
  if (k >= 0 && kk <= 16) {
    out.append(d, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(d, static_cast<std::size_t>(kk));
    out += '.';
    out.append(d + kk, static_cast<std::size_t>(length - kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(d, static_cast<std::size_t>(length));
  } else {
    out += d[0];
    if (length > 1) {
      out += '.';
      out.append(d + 1, static_cast<std::size_t>(length - 1));
    }
    out += 'e';
    append_exponent(out, kk - 1);
  }
}

constexpr char kHex[] = "0123456789abcdef";

// 0: copy as is; otherwise the letter after the backslash ('u' for \u00xx).
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}
constexpr std::array<char, 256> kEscape = make_escape_table();

}  // namespace

void write_string(std::string& out, std::string_view utf8) {
  // Reserves room for the common case: no escapes plus the two quotes.
  out.reserve(out.size() + utf8.size() + 2);
  out += '"';
  const char* run = utf8.data();
  const char* const end = utf8.data() + utf8.size();
  for (const char* p = run; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    const char esc = kEscape[byte];
    if (esc == 0) continue;
    out.append(run, p);
    run = p + 1;
    out += '\\';
    out += esc;
    if (esc == 'u') {
      out += "00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  out.append(run, end);
  out += '"';
}

void write_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  append_finite_double(out, value);
}

std::string format_double(double value) {
  // Unlike write_double, this gives words for non-finite values, so for them the result is not
  // JSON text.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  append_finite_double(out, value);
  return out;
}

void write_value(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      out += "null";
      return;
    case Type::boolean:
      out += value.get_ref<const nlohmann::json::boolean_t&>() ? "true" : "false";
      return;
    case Type::number_integer:
      append_integer(out, value.get_ref<const nlohmann::json::number_integer_t&>());
      return;
    case Type::number_unsigned:
      append_integer(out, value.get_ref<const nlohmann::json::number_unsigned_t&>());
      return;
    case Type::number_float:
      write_double(out, value.get_ref<const nlohmann::json::number_float_t&>());
      return;
    case Type::string:
      write_string(out, value.get_ref<const nlohmann::json::string_t&>());
      return;
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        write_value(out, element);
      }
      out += ']';
      return;
    }
    case Type::object: {
      // The map keeps its keys unique and in byte order already.
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        write_string(out, key);
        out += ':';
        write_value(out, member);
      }
      out += '}';
      return;
    }
    case Type::binary: {
      // Never produced by our readers; written as its bytes so the text stays valid.
      out += '[';
      bool first = true;
      for (const auto byte : value.get_ref<const nlohmann::json::binary_t&>()) {
        if (!first) out += ',';
        first = false;
        append_integer(out, static_cast<unsigned>(byte));
      }
      out += ']';
      return;
    }
  }
  // Reached only for a type value that no case names; writing null keeps the output well formed.
  out += "null";
}

std::string to_compact(const nlohmann::json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

// The constructor writes the opening brace and only finish writes the closing one, so each writer
// needs exactly one finish call after its last member.
ObjectWriter::ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

void ObjectWriter::key(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  write_string(out_, key);
  out_ += ':';
}

ObjectWriter& ObjectWriter::member(std::string_view key, const nlohmann::json& value) {
  this->key(key);
  write_value(out_, value);
  return *this;
}

ObjectWriter& ObjectWriter::member_string(std::string_view key, std::string_view value) {
  this->key(key);
  write_string(out_, value);
  return *this;
}

// json_text goes in unchecked, so the object stays valid only if the caller passes one complete
// JSON value.
ObjectWriter& ObjectWriter::member_raw(std::string_view key, std::string_view json_text) {
  this->key(key);
  out_ += json_text;
  return *this;
}

void ObjectWriter::finish() { out_ += '}'; }

}  // namespace corvella::json

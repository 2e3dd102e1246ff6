/*
 * Tests the compact JSON writer: to_compact serialises a whole nlohmann value, and ObjectWriter
 * appends one object member by member to a caller's string. For to_compact, object keys are sorted
 * by raw bytes at every depth. Strings escape only what JSON requires. Integers keep their signed
 * or unsigned 64-bit range. Doubles use a shortest round-trip form that always shows a fraction or
 * an exponent. The double tests read each text back through parse_line and std::from_chars, so
 * writer and reader are checked against each other, and a seeded random sweep shows the digits are
 * minimal.
 */
#include "json/compact_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/line_reader.hpp"

namespace {

using corvella::json::format_double;
using corvella::json::ObjectWriter;
using corvella::json::to_compact;
using nlohmann::json;

// Sorting is by bytes, not by letters: "B" (0x42) comes before "a" (0x61), and "Z" before "z". The
// lead byte 0xC3 of é is above every ASCII byte, so é comes last.
TEST(CompactWriter, ObjectsComeOutInByteOrderOfKeysAtEveryLevel) {
  json inner = json::object();
  inner["z"] = 1;
  inner["\xC3\xA9"] = 2;  // é sorts after every ASCII key
  inner["Z"] = 3;
  json value = json::object();
  value["b"] = json::array({inner, json::object()});
  value["a"] = json::object({{"y", true}, {"x", false}});
  value["B"] = nullptr;
  value["a"]["x"] = "again";  // replacing a member keeps it once

  // The nested array keeps its element order while the objects inside it are sorted, so sorting
  // applies to members only, never to array positions.
  EXPECT_EQ(to_compact(value),
            "{\"B\":null,\"a\":{\"x\":\"again\",\"y\":true},\"b\":[{\"Z\":3,\"z\":1,\"\xC3\xA9\":2},{}]}");
}

// Empty containers are written as "[]" and "{}" with nothing between the brackets, and a
// default-constructed json value is written as null.
TEST(CompactWriter, ArraysAndScalars) {
  EXPECT_EQ(to_compact(json::array()), "[]");
  EXPECT_EQ(to_compact(json::object()), "{}");
  EXPECT_EQ(to_compact(json::array({json::array({json::array()}), 1, "x", nullptr, true, false})),
            "[[[]],1,\"x\",null,true,false]");
  EXPECT_EQ(to_compact(json()), "null");
}

TEST(CompactWriter, StringEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\x01\x0b\x1b\x1f", "\"\\u0001\\u000b\\u001b\\u001f\""},
      {"a/b", "\"a/b\""},
      {" ~\x7f", "\" ~\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
  };
  // Each case is checked twice: once as a string value and once as an object key, since both go
  // through the same escaping.
  for (const auto& c : cases) {
    EXPECT_EQ(to_compact(json(c.in)), c.out) << "input bytes: " << c.in.size();
    // Keys follow the same rules as values.
    EXPECT_EQ(to_compact(json::object({{c.in, 0}})), "{" + c.out + ":0}");
  }
}

// Both ends of int64 and the top of uint64 must print exactly, so the minimum int64 can't go
// through a negate-then-print path without overflowing.
TEST(CompactWriter, IntegersAtBothEnds) {
  EXPECT_EQ(to_compact(json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(to_compact(json(std::numeric_limits<std::int64_t>::max())), "9223372036854775807");
  EXPECT_EQ(to_compact(json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(to_compact(json(0)), "0");
  EXPECT_EQ(to_compact(json(-1)), "-1");
  EXPECT_EQ(to_compact(json(std::uint64_t{0})), "0");
}

// The cases imply the layout rule. Plain decimals are used from 1e-5 up to 1e15, and scientific
// notation outside that range: 1e-5 gives 0.00001 but 1e-6 gives 1e-6, and 1e15 prints in full but
// 1e16 becomes 1e16. Whole numbers gain ".0". Exponents carry no '+' and no leading zeros.
TEST(CompactWriter, DoublesInShortestFormWithFractionOrExponent) {
  struct Case {
    double in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {100.0, "100.0"},
      {1e2, "100.0"},
      {1.0, "1.0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1e-7, "1e-7"},
      {-2.5e-10, "-2.5e-10"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e21, "1e21"},
      {123456789012345678901.0, "1.2345678901234568e20"},
      {1e300, "1e300"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-1.7976931348623157e308, "-1.7976931348623157e308"},
  };
  // format_double and to_compact must agree on every finite value. The text must then parse back
  // as a float, not an integer, with identical bits. Comparing bits is what tells -0.0 apart from
  // 0.0.
  for (const auto& c : cases) {
    EXPECT_EQ(to_compact(json(c.in)), c.out);
    EXPECT_EQ(format_double(c.in), c.out);
    // The text reads back as the very same double.
    auto back = corvella::json::parse_line(c.out);
    ASSERT_TRUE(back.ok()) << c.out << ": " << back.error();
    ASSERT_TRUE(back.value().is_number_float()) << c.out;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.value().get<double>()), std::bit_cast<std::uint64_t>(c.in)) << c.out;
  }
}

// The two entry points differ on non-finite input: to_compact writes null, since JSON has no NaN
// or infinity, while format_double returns the text NaN, inf or -inf.
TEST(CompactWriter, NonFiniteDoubles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(to_compact(json(nan)), "null");
  EXPECT_EQ(to_compact(json(inf)), "null");
  EXPECT_EQ(to_compact(json::array({-inf, 1.0})), "[null,1.0]");
  EXPECT_EQ(format_double(nan), "NaN");
  EXPECT_EQ(format_double(inf), "inf");
  EXPECT_EQ(format_double(-inf), "-inf");
}

// Every finite double, whatever its exponent, must come back bit for bit and
// be read as a double, not as an integer.
TEST(CompactWriter, RandomDoublesRoundTrip) {
  // A fixed seed keeps the 20000 draws the same on every run, so any failure can be reproduced.
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    // Reinterpreting random 64-bit patterns spreads the samples evenly over every exponent,
    // subnormals included. Patterns that decode to NaN or infinity are skipped.
    const double d = std::bit_cast<double>(rng());
    if (!std::isfinite(d)) continue;
    const std::string text = format_double(d);
    // Without a '.' or an 'e', a reader could take the text as an integer, which is the property
    // the comment above requires.
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    double back = 0;
    // from_chars must accept the whole text, not a prefix, and return the same bit pattern.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    ASSERT_EQ(ptr, text.data() + text.size()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << text;
    // No shorter digit string would do: dropping the last significant digit
    // must not round-trip (checked through the shortest-scientific form).
    char sci[40];
    // std::to_chars in scientific format without a precision emits the shortest digits that
    // round-trip, so it serves as the reference digit count.
    const auto sci_end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
    std::string sci_digits;
    for (const char* p = sci; p != sci_end && *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9') sci_digits += *p;
    // The written form is reduced to its significand digits by skipping the sign, the point and
    // leading zeros, and stopping at 'e'. For example, 0.0000125 gives "125".
    std::string our_digits;
    bool leading = true;
    for (char c : text) {
      if (c == 'e') break;
      if (c < '0' || c > '9') continue;
      if (leading && c == '0') continue;
      leading = false;
      our_digits += c;
    }
    while (our_digits.size() > sci_digits.size() && our_digits.back() == '0') our_digits.pop_back();
    ASSERT_EQ(our_digits, sci_digits) << text;
  }
}

// Members are written in call order, not sorted. A json value passed to member() is still written
// sorted, as "nested" shows, while member_raw() copies its text verbatim, keys b then a.
TEST(ObjectWriter, WritesMembersInCallOrder) {
  std::string out;
  ObjectWriter writer(out);
  writer.member("index", std::uint64_t{18446744073709551615U})
      .member_string("name", "HDMI-1 \"left\"")
      .member("x", -1920)
      .member("isPrimary", false)
      .member_raw("raw", "{\"b\":1,\"a\":2}")
      .member("scaleFactor", 1.0)
      .member("nested", json::object({{"b", 1}, {"a", 2}}));
  writer.finish();
  EXPECT_EQ(out,
            "{\"index\":18446744073709551615,\"name\":\"HDMI-1 \\\"left\\\"\",\"x\":-1920,\"isPrimary\":false,"
            "\"raw\":{\"b\":1,\"a\":2},\"scaleFactor\":1.0,\"nested\":{\"a\":2,\"b\":1}}");
}

// ObjectWriter appends to whatever the string already holds, so several records can be built into
// one buffer. finish() with no members yields "{}".
TEST(ObjectWriter, EmptyRecordAndAppendingToExistingText) {
  std::string out = "[";
  ObjectWriter(out).finish();
  out += ',';
  ObjectWriter second(out);
  second.member_string("message", "line\tone").member_string("type", "error");
  second.finish();
  out += ']';
  EXPECT_EQ(out, "[{},{\"message\":\"line\\tone\",\"type\":\"error\"}]");
}

}  // namespace

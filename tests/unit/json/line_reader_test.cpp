/*
 * Tests parse_line, which parses one text into an nlohmann value or returns an error string of the
 * form "<reason> at line L column C". Two helpers wrap the call and turn an unexpected outcome
 * into a test failure. The tests cover white space, scalars, duplicate keys, escapes and UTF-8
 * checks, a table of error reasons and columns, the 127-level nesting limit and
 * integer-versus-double typing. Results are checked by writing them back with to_compact, so the
 * reader and the writer of compact_writer.hpp are exercised together.
 */
#include "json/line_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/compact_writer.hpp"

namespace {

using corvella::json::parse_line;
using corvella::json::to_compact;
using nlohmann::json;

// Records a failure when the line is rejected, but still returns a null value so the calling test
// can go on and report further differences.
json parsed(std::string_view line) {
  auto result = parse_line(line);
  EXPECT_TRUE(result.ok()) << line << " -> " << result.error();
  // Moving out of the result avoids copying a possibly large parsed value.
  return result.ok() ? std::move(result).value() : json();
}

// Returns the error text of a line that must be rejected. The message streamed after EXPECT_FALSE
// is only built when that check fails, that is when the line was accepted, so value() is only read
// when a value exists.
std::string fault(std::string_view line) {
  auto result = parse_line(line);
  EXPECT_FALSE(result.ok()) << line << " was accepted as " << to_compact(result.value());
  // An accepted line yields an empty string, which then fails the caller's comparison against the
  // expected reason.
  return result.ok() ? std::string() : result.error();
}

// The reader keeps no member order of its own: writing the parsed object back puts "text" before
// "type" by byte order.
TEST(LineReader, SidecarMessageComesOutWithSortedMembers) {
  const json value = parsed(R"({"type":"partial","text":"hello there"})");
  EXPECT_EQ(to_compact(value), R"({"text":"hello there","type":"partial"})");
}

// A bare word that doesn't start null, true or false fails at its first byte, column 1.
TEST(LineReader, PlainWordIsNotAValue) { EXPECT_EQ(fault("hello"), "expected value at line 1 column 1"); }

// Column 4 is the 'a' after "{} ", since columns count from 1.
TEST(LineReader, EmptyObjectThenALetter) { EXPECT_EQ(fault("{} a"), "trailing characters at line 1 column 4"); }

// For an input that ends early, the column is the number of bytes read, here the full 17.
TEST(LineReader, UnclosedObjectReportsTheLineLength) {
  const std::string line = R"({"text":"abcdefg")";
  ASSERT_EQ(line.size(), 17U);
  EXPECT_EQ(fault(line), "EOF while parsing an object at line 1 column 17");
}

// Only space, tab, CR and LF count as white space around the value.
TEST(LineReader, JsonWhiteSpaceAroundTheValueButNoOtherSpace) {
  EXPECT_EQ(to_compact(parsed(" \t\r\n {\"a\" : [ 1 , 2 ] }\r\n\t ")), R"({"a":[1,2]})");
  // A no-break space is rejected at the column of its first byte: column 1 before the value, and
  // column 3 right after the two-byte "{}".
  EXPECT_EQ(fault("\xC2\xA0{}"), "expected value at line 1 column 1");  // no-break space
  EXPECT_EQ(fault("{}\xC2\xA0"), "trailing characters at line 1 column 3");
  EXPECT_EQ(fault("\x0b"
                  "1"),
            "expected value at line 1 column 1");  // vertical tab
}

// A non-negative integer comes back as number_unsigned, not as a signed integer.
TEST(LineReader, ScalarsPassUnchanged) {
  EXPECT_EQ(parsed("42"), json(42));
  EXPECT_TRUE(parsed("42").is_number_unsigned());
  EXPECT_EQ(parsed("\"a string\""), json("a string"));
  EXPECT_TRUE(parsed("null").is_null());
  EXPECT_EQ(parsed("true"), json(true));
  EXPECT_EQ(parsed("false"), json(false));
}

// When a key repeats, the later value replaces the earlier one at every depth, and the key still
// appears once.
TEST(LineReader, DuplicateKeysKeepTheLastValue) {
  const json value = parsed(R"({"b":1,"a":{"x":1,"x":[2]},"b":"two"})");
  EXPECT_EQ(to_compact(value), R"({"a":{"x":[2]},"b":"two"})");
}

// Escapes are decoded into UTF-8 bytes, and "\/" becomes a plain slash.
TEST(LineReader, StringEscapesAndUnicode) {
  EXPECT_EQ(parsed(R"("\"\\\/\b\f\n\r\t")").get<std::string>(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(parsed(R"("\u0041\u00e9\u20AC")").get<std::string>(), "A\xC3\xA9\xE2\x82\xAC");
  // A high and a low surrogate escape are combined into one four-byte code point.
  EXPECT_EQ(parsed(R"("\ud83d\ude00")").get<std::string>(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(parsed(R"("\uDBFF\uDFFF")").get<std::string>(), "\xF4\x8F\xBF\xBF");
  // An escaped NUL stays inside the std::string as a real zero byte.
  EXPECT_EQ(parsed(R"("a\u0000b")").get<std::string>(), std::string("a\0b", 3));
  EXPECT_EQ(parsed("\"caf\xC3\xA9 \xF0\x9F\x98\x80 \x7f\"").get<std::string>(), "caf\xC3\xA9 \xF0\x9F\x98\x80 \x7f");
  // Escapes in keys are decoded the same way as in values.
  EXPECT_EQ(parsed(R"({"k\u00e9y":1})").begin().key(), "k\xC3\xA9y");
}

// For an input cut short, the column counts the bytes read, as "[1," gives 3. Other faults point
// at the byte where reading stopped: "[1,]" blames the ']' at 4, and "{1:2}" blames the '1' at 2.
// The line number is 1 because none of these lines contains a line feed.
TEST(LineReader, ErrorTextsAndColumns) {
  struct Case {
    std::string line;
    const char* description;
    int column;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value", 0},
      {"   ", "EOF while parsing a value", 3},
      {"[", "EOF while parsing a list", 1},
      {"[1", "EOF while parsing a list", 2},
      {"[1,", "EOF while parsing a value", 3},
      {"[1,]", "trailing comma", 4},
      {"[1, ]", "trailing comma", 5},
      {"[1 2]", "expected `,` or `]`", 4},
      {"[,1]", "expected value", 2},
      {"[1]]", "trailing characters", 4},
      {"{", "EOF while parsing an object", 1},
      {"{\"a\"", "EOF while parsing an object", 4},
      {"{\"a\" 1}", "expected `:`", 6},
      {"{\"a\":", "EOF while parsing a value", 5},
      {"{\"a\":1", "EOF while parsing an object", 6},
      {"{\"a\":1,", "EOF while parsing a value", 7},
      {"{\"a\":1,}", "trailing comma", 8},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 8},
      {"{1:2}", "key must be a string", 2},
      {"{\"a\":1,2:3}", "key must be a string", 8},
      {"{,}", "key must be a string", 2},
      {"tru", "EOF while parsing a value", 3},
      {"trux", "expected ident", 4},
      {"nul", "EOF while parsing a value", 3},
      {"nan", "expected ident", 2},
      {"NaN", "expected value", 1},
      {"truex", "trailing characters", 5},
      {"1 2", "trailing characters", 3},
      {"-", "EOF while parsing a value", 1},
      {"-a", "invalid number", 2},
      {"01", "invalid number", 2},
      {"-01", "invalid number", 3},
      {"1.", "EOF while parsing a value", 2},
      {"1.x", "invalid number", 3},
      {"1.e5", "invalid number", 3},
      {"1e", "EOF while parsing a value", 2},
      {"1e+", "EOF while parsing a value", 3},
      {"1ex", "invalid number", 3},
      {"1.5.3", "trailing characters", 4},
      {".5", "expected value", 1},
      {"+1", "expected value", 1},
      {"[1e400]", "number out of range", 6},
      {"-1e400", "number out of range", 6},
      {"1.7976931348623159e308", "number out of range", 22},
      {"[1e99999999999]", "number out of range", 13},
      {std::string(400, '9'), "number out of range", 400},
      {"\"abc", "EOF while parsing a string", 4},
      {"\"a\\", "EOF while parsing a string", 3},
      {"\"a\\x\"", "invalid escape", 4},
      {"\"\\u12\"", "EOF while parsing a string", 6},
      {"\"\\u12G4\"", "invalid escape", 6},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape", 7},
      {"\"\\uD800\"", "unexpected end of hex escape", 8},
      {"\"\\uD800\\n\"", "unexpected end of hex escape", 9},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 13},
      {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape", 13},
      {"\"\\uD800", "EOF while parsing a string", 7},
      {"\"\\uD800\\", "EOF while parsing a string", 8},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 3},
      {std::string("\"\0\"", 3), "control character (\\u0000-\\u001F) found while parsing a string", 2},
      {"[\"ok\",\"\x1f\"]", "control character (\\u0000-\\u001F) found while parsing a string", 8},
      {"\"\xC3\"", "invalid unicode code point", 2},
      {"\"ab\xED\xA0\x80\"", "invalid unicode code point", 4},    // an encoded surrogate
      {"\"\xC0\xAF\"", "invalid unicode code point", 2},          // an overlong form
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point", 2},  // beyond U+10FFFF
      {"\xC3\xA9", "expected value", 1},
  };
  // Each expected text is rebuilt from its reason and column in the reader's fixed wording.
  for (const auto& c : cases) {
    EXPECT_EQ(fault(c.line), std::string(c.description) + " at line 1 column " + std::to_string(c.column))
        << "line: " << c.line;
  }
}

// Lines from the sidecar hold no line feed, but a text that does counts
// lines from 1 and columns from the last line feed.
TEST(LineReader, LineFeedsInsideTheTextMoveTheLine) {
  EXPECT_EQ(fault("[\n1,\n]"), "trailing comma at line 3 column 1");
  // Nothing follows the last line feed, so the column is 0.
  EXPECT_EQ(fault("[1,\n"), "EOF while parsing a value at line 2 column 0");
}

// Builds depth copies of the open byte followed by depth copies of the close byte. For example,
// nested(2, '[', ']') gives "[[]]".
std::string nested(int depth, char open, char close) {
  return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

// Exactly 127 levels are accepted. The walk below follows the first element of each level until it
// reaches the empty innermost array, so every level is counted once.
TEST(LineReader, NestingLimitIs127Levels) {
  const json deep = parsed(nested(127, '[', ']'));
  const json* inner = &deep;
  int levels = 0;
  while (inner->is_array()) {
    ++levels;
    if (inner->empty()) break;
    inner = &(*inner)[0];
  }
  EXPECT_EQ(levels, 127);

  // The 128th '[' is itself the byte at column 128, and the reader fails there.
  EXPECT_EQ(fault(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");

  // Objects count toward the same limit as arrays: 126 objects plus one array make 127 levels.
  std::string objects;
  for (int i = 0; i < 126; ++i) objects += "{\"a\":";
  std::string closing(126, '}');
  EXPECT_TRUE(parse_line(objects + "[]" + closing).ok());
  // "{\"a\":" is five bytes, so the 128th bracket sits at 126 * 5 + 2.
  EXPECT_EQ(fault(objects + "[[]]" + closing), "recursion limit exceeded at line 1 column 632");

  // Closed levels give their depth back.
  EXPECT_TRUE(parse_line("[" + nested(126, '[', ']') + "," + nested(126, '[', ']') + "]").ok());
  // An input with 127 open brackets and 127 spaces stays within the limit. It fails only at its
  // end, column 254, as an unclosed list.
  EXPECT_EQ(fault(nested(127, '[', ' ')), "EOF while parsing a list at line 1 column 254");
}

// The cases show the typing rule. A whole number with no fraction or exponent becomes unsigned if
// it is non-negative and fits 64 bits, and signed if it is negative and fits int64. Anything
// outside those ranges becomes a double. "-0" is therefore a signed zero written "0". A value that
// underflows becomes 0.0 or -0.0 rather than an error.
TEST(LineReader, IntegersWithin64BitsDoublesBeyond) {
  struct Case {
    const char* line;
    json::value_t type;
    const char* written;
  };
  const std::vector<Case> cases = {
      {"0", json::value_t::number_unsigned, "0"},
      {"-0", json::value_t::number_integer, "0"},
      {"-1", json::value_t::number_integer, "-1"},
      {"9223372036854775807", json::value_t::number_unsigned, "9223372036854775807"},
      {"9223372036854775808", json::value_t::number_unsigned, "9223372036854775808"},
      {"18446744073709551615", json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", json::value_t::number_float, "1.8446744073709552e19"},
      {"-9223372036854775808", json::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", json::value_t::number_float, "-9.223372036854776e18"},
      {"123456789012345678901234567890", json::value_t::number_float, "1.2345678901234568e29"},
      {"1.0", json::value_t::number_float, "1.0"},
      {"1e2", json::value_t::number_float, "100.0"},
      {"1E+2", json::value_t::number_float, "100.0"},
      {"-0.0", json::value_t::number_float, "-0.0"},
      {"0e5", json::value_t::number_float, "0.0"},
      {"2.50", json::value_t::number_float, "2.5"},
      {"1e-400", json::value_t::number_float, "0.0"},
      {"-1e-400", json::value_t::number_float, "-0.0"},
      {"1e-99999999999", json::value_t::number_float, "0.0"},
      {"0e99999999999", json::value_t::number_float, "0.0"},
      {"4.9406564584124654e-324", json::value_t::number_float, "5e-324"},
      {"1.7976931348623157e308", json::value_t::number_float, "1.7976931348623157e308"},
      {"0.1", json::value_t::number_float, "0.1"},
      // Correctly rounded: the halfway case between two doubles goes to even.
      {"9007199254740993", json::value_t::number_unsigned, "9007199254740993"},
      {"9007199254740993.0", json::value_t::number_float, "9007199254740992.0"},
  };
  // Both the stored type and the written text are checked, since the text alone doesn't show
  // whether 0 was signed or unsigned.
  for (const auto& c : cases) {
    const json value = parsed(c.line);
    EXPECT_EQ(value.type(), c.type) << c.line;
    EXPECT_EQ(to_compact(value), c.written) << c.line;
  }
  // The two range ends must come back as exact integers, not through a double.
  EXPECT_EQ(parsed("-9223372036854775808").get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parsed("18446744073709551615").get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
}

// Each of these texts is already in the writer's form: keys in byte order, minimal escapes, and
// doubles with ".0" or an exponent. Parsing and writing them must therefore reproduce every byte.
TEST(LineReader, WriterAndReaderAgree) {
  const std::vector<std::string> canonical = {
      R"({"a":"\u0001\"\\/\n","b":[1,-2,2.5,1e-7,1e21,true,false,null,{}],"c":{"d":[[]],"e":""}})",
      R"([18446744073709551615,-9223372036854775808,-0.0,100.0,0.30000000000000004])",
      "\"caf\xC3\xA9\x7f\xF0\x9F\x98\x80\"",
      R"({"":0,"A":1,"a":2,"é":3})",
  };
  for (const auto& text : canonical) {
    const json value = parsed(text);
    EXPECT_EQ(to_compact(value), text);
    // Reading the written text again must give an equal value, so the round trip is stable in both
    // directions.
    EXPECT_EQ(parsed(to_compact(value)), value);
  }
  // A value built in code survives writing and reading.
  const json built = {{"z", {1.5, -0.25, std::numeric_limits<std::int64_t>::min()}}, {"k\ty", "v\x1f"}};
  EXPECT_EQ(parsed(to_compact(built)), built);
}

}  // namespace

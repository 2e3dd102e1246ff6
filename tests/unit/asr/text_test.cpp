#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asr/text.hpp"

namespace corvella_lib::asr {
namespace {

TEST(QuotedForm, EscapesWhatAnOperatorCouldNotSee) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"python3", "\"python3\""},
      {"C:\\venv\\python.exe", "\"C:\\\\venv\\\\python.exe\""},
      {"it's \"here\"", "\"it\\'s \\\"here\\\"\""},
      {std::string("a\tb\rc\nd\0e", 9), "\"a\\tb\\rc\\nd\\0e\""},
      {"/opt/caf\xC3\xA9 x", "\"/opt/caf\xC3\xA9 x\""},  // a letter and the space stay
      {"a\xC2\xA0"
       "b",
       "\"a\\u{a0}b\""},  // no-break space (Zs)
      {"a\xE2\x80\x8B"
       "b",
       "\"a\\u{200b}b\""},                     // zero-width space (Cf)
      {"e\xCC\x81", "\"e\\u{301}\""},          // combining acute (Grapheme_Extend)
      {"\x7F", "\"\\u{7f}\""},                 // DEL (Cc)
      {"\xF3\xA0\x80\x81", "\"\\u{e0001}\""},  // language tag (Cf)
      {"a\xFF"
       "b",
       "\"a\\xffb\""},  // a byte that is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_form(c.in), c.out) << c.in;
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(" \t\n\xE3\x80\x80"
                             "a b\xC2\xA0\xE2\x80\xA8"),
            "a b");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a"),
            "\xE2\x80\x8B"
            "a");                                 // zero-width space is no white space
  EXPECT_EQ(trim_white_space(" \xC2\x85 "), "");  // NEL is
  EXPECT_EQ(trim_white_space(""), "");
}

TEST(LossyUtf8, EachBrokenSequenceBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(lossy_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a" + r + "b");
  EXPECT_EQ(lossy_utf8("\xE2\x82"
                       "x"),
            r + "x");                                // a truncated sequence is one part
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), r + r + r);  // an encoded surrogate is three
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), r + r);          // an overlong form is two
  EXPECT_EQ(lossy_utf8("\xF0\x9F\x98"), r);
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
}

TEST(OsErrorText, SystemMessageAndCode) {
  EXPECT_EQ(os_error_text(32), "Broken pipe (os error 32)");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvella_lib::asr

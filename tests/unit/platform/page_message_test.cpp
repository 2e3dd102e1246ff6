/*
 * Tests decode_page_message, which turns the text a page sends into a command name and a payload,
 * either a JSON args object or a list of bytes, or refuses it with a reason. Refusals come from a
 * size limit applied before parsing, a nesting-depth limit, strict JSON with nothing but white
 * space after the value, and shape checks on cmd, args and bytes. Lone surrogate escapes are
 * decoded to a replacement character instead of failing the message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/page_message.hpp"

namespace corvella::platform {
namespace {

TEST(PageMessage, MalformedMessagesAreRefusedWithAReason) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  // Every way bytes can hold something other than whole integers from 0 to 255 gets this one
  // message, 255.0 included, since it is written as a float.
  const std::string bytes_error = "invalid invoke message: `bytes` must be a list of integers from 0 to 255";
  // Depth counts the outer object and args too: 1 + 1 + 200 = 202 levels, over the 128 limit; a
  // million unclosed brackets must be stopped by depth, not by reaching the end of the text.
  const std::vector<Case> cases = {
      {"empty", "", "invalid invoke message: not a JSON text"},
      {"not JSON", "hello", "invalid invoke message: not a JSON text"},
      {"cut short", R"({"cmd":"get_sync_state")", "invalid invoke message: not a JSON text"},
      {"invalid UTF-8 in a string", "{\"cmd\":\"a\xFF\"}", "invalid invoke message: not a JSON text"},
      {"a list", "[]", "invalid invoke message: expected a JSON object"},
      {"a string", R"("get_sync_state")", "invalid invoke message: expected a JSON object"},
      {"no command", R"({"args":{}})", "invalid invoke message: `cmd` must be a text"},
      {"command a number", R"({"cmd":5})", "invalid invoke message: `cmd` must be a text"},
      {"command null", R"({"cmd":null})", "invalid invoke message: `cmd` must be a text"},
      {"command empty", R"({"cmd":""})", "invalid invoke message: `cmd` must not be empty"},
      {"args a list", R"({"cmd":"x","args":[1]})", "invalid invoke message: `args` must be an object"},
      {"args a text", R"({"cmd":"x","args":"{}"})", "invalid invoke message: `args` must be an object"},
      {"args and bytes", R"({"cmd":"x","args":{},"bytes":[]})", "invalid invoke message: `args` and `bytes` together"},
      // The message that used to end the process.
      {"bytes holding a text", R"({"cmd":"broadcast_sync","bytes":["a"]})", bytes_error},
      {"bytes an object", R"({"cmd":"x","bytes":{"0":1}})", bytes_error},
      {"byte too large", R"({"cmd":"x","bytes":[1,256]})", bytes_error},
      {"byte negative", R"({"cmd":"x","bytes":[-1]})", bytes_error},
      {"byte with a fraction", R"({"cmd":"x","bytes":[1.5]})", bytes_error},
      {"byte written as a float", R"({"cmd":"x","bytes":[255.0]})", bytes_error},
      {"byte huge", R"({"cmd":"x","bytes":[18446744073709551615]})", bytes_error},
      {"byte null", R"({"cmd":"x","bytes":[null]})", bytes_error},
      {"byte true", R"({"cmd":"x","bytes":[true]})", bytes_error},
      {"nested too deep", R"({"cmd":"x","args":{"a":)" + std::string(200, '[') + std::string(200, ']') + "}}",
       "invalid invoke message: values are nested deeper than 128 levels"},
      {"deep and unclosed", std::string(1'000'000, '['),
       "invalid invoke message: values are nested deeper than 128 levels"},
  };
  // Each case must fail, and with exactly its own message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_page_message(c.text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), c.error);
  }
}

TEST(PageMessage, TooLargeIsRefusedBeforeParsing) {
  // kMaxPageMessageBytes letters plus the wrapping JSON make the text longer than the limit,
  // whatever it holds.
  std::string text = R"({"cmd":"x","args":{"s":")";
  text.append(kMaxPageMessageBytes, 'a');
  text += "\"}}";
  auto decoded = decode_page_message(text);
  ASSERT_FALSE(decoded.ok());
  // The refusal quotes the text's full length and the limit of 67108864 bytes.
  EXPECT_EQ(decoded.error(), "invalid invoke message: the message is " + std::to_string(text.size()) +
                                 " bytes long, more than the 67108864 a page may send");
}

TEST(PageMessage, WellFormedMessagesDecode) {
  // Without args the payload is an empty object, not absent.
  auto plain = decode_page_message(R"({"cmd":"get_sync_state"})");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.value().command, "get_sync_state");
  EXPECT_EQ(std::get<Json>(plain.value().payload), Json::object());

  // Brackets inside strings are text, not nesting.
  const std::string script = std::string(300, '[') + "\"\\\"{";
  auto args =
      decode_page_message(R"({"cmd":"broadcast_sync","args":{"state":{"script":)" + Json(script).dump() + "}}}");
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(std::get<Json>(args.value().payload)["state"]["script"], script);

  // 1 + 1 + 126 = 128 levels, right at the limit, still decodes.
  auto at_depth =
      decode_page_message(R"({"cmd":"x","args":{"a":)" + std::string(126, '[') + std::string(126, ']') + "}}");
  EXPECT_TRUE(at_depth.ok());

  // A bytes list decodes to a Bytes payload rather than JSON.
  auto bytes = decode_page_message(R"({"cmd":"x","bytes":[0,1,255]})");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::get<Bytes>(bytes.value().payload), (Bytes{0, 1, 255}));
}

// A page's JSON.stringify writes a lone surrogate of its text as an escape;
// refusing the message would drop every later state of that script.
TEST(PageMessage, SurrogateEscapesAndTextAfterTheMessage) {
  struct Case {
    std::string name;
    std::string script;   // as it stands between the quotes of the message
    std::string decoded;  // empty: refused as not a JSON text
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // A lone high or low surrogate becomes one replacement character, a valid pair becomes its
  // four-byte character, and an escaped backslash keeps the u as plain text; an escape with fewer
  // than four hex digits is still refused.
  const std::vector<Case> cases = {
      {"lone high", R"(a\ud800b)", "a" + fffd + "b"},
      {"lone high in capitals", R"(a\uD800b)", "a" + fffd + "b"},
      {"lone high at the end", R"(a\udbff)", "a" + fffd},
      {"lone low", R"(a\udc00b)", "a" + fffd + "b"},
      {"lone low at the start", R"(\udfffb)", fffd + "b"},
      {"reversed pair", R"(\udc00\ud800)", fffd + fffd},
      {"two highs, then a low", R"(\ud800\ud83d\ude00)", fffd + "\xF0\x9F\x98\x80"},
      {"high, then a plain escape", R"(\ud800\u0041)", fffd + "A"},
      {"high, then an escaped backslash", R"(\ud800\\udc00)", fffd + "\\udc00"},
      {"valid pair", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {"escaped backslash, then u", R"(\\ud800)", "\\ud800"},
      {"next to U+FFFD itself", R"(\ufffd\ud800)", fffd + fffd},
      {"escape cut short", R"(\ud80)", ""},
      {"escape with a non-digit", R"(\ud8g0)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_page_message(R"({"cmd":"broadcast_sync","args":{"state":{"script":")" + c.script + "\"}}}");
    const std::string answer = decoded.ok()
                                   ? std::get<Json>(decoded.value().payload)["state"]["script"].get<std::string>()
                                   : "refused: " + decoded.error();
    EXPECT_EQ(answer, c.decoded.empty() ? "refused: invalid invoke message: not a JSON text" : c.decoded);
  }

  // In a key too, and in the command's own name.
  auto key = decode_page_message(R"({"cmd":"x\udc00","args":{"\ud800":1}})");
  ASSERT_TRUE(key.ok()) << key.error();
  // The command name and the args key each carry a lone surrogate, and each decodes to the
  // replacement character.
  EXPECT_EQ(key.value().command, "x" + fffd);
  EXPECT_EQ(std::get<Json>(key.value().payload).begin().key(), fffd);

  // The whole text is the message: nothing may follow its value.
  const std::string whole = R"({"cmd":"get_sync_state"})";
  // A NUL, a second value or any other text after the value refuses the whole message, so no
  // second command can follow the first.
  const std::vector<std::pair<std::string, std::string>> after = {
      {"a NUL, then text", whole + std::string("\0{\"cmd\":\"asr_stop\"}", 19)},
      {"a NUL alone", whole + std::string(1, '\0')},
      {"a NUL inside a string", std::string(R"({"cmd":"get_sync_)") + std::string(1, '\0') + R"(state"})"},
      {"a second value", whole + whole},
      {"text", whole + "x"},
  };
  for (const auto& [name, text] : after) {
    SCOPED_TRACE(name);
    auto decoded = decode_page_message(text);
    EXPECT_EQ(decoded.ok() ? "decoded as " + decoded.value().command : decoded.error(),
              "invalid invoke message: not a JSON text");
  }
  EXPECT_TRUE(decode_page_message(whole + " \n").ok()) << "white space after the value is no value";
}

}  // namespace
}  // namespace corvella::platform

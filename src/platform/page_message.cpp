#include "platform/page_message.hpp"

#include <new>
#include <optional>
#include <string>

namespace corvella::platform {
namespace {

constexpr std::string_view kPrefix = "invalid invoke message: ";

Error refused(std::string_view why) { return Error{std::string(kPrefix) + std::string(why)}; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a backslash-u escape (four hexadecimal digits) whose
// backslash stands at `pos`, or -1 when no complete escape stands there.
long escape_unit_at(std::string_view text, std::size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

struct Prepared {
  bool too_deep = false;
  // Set only when an escape had to be replaced; the text as given otherwise.
  std::optional<std::string> rewritten;
};

// One pass over the text outside the parser, for two things it can't do:
// give up on nesting deeper than the limit before recursion starts, and read
// a backslash-u escape of a lone surrogate (which JSON's grammar allows and
// JSON.stringify writes for a lone surrogate in a page's text) as U+FFFD
// instead of refusing the whole message. A valid pair stays as it is.
// Malformed text is left to the parser to refuse.
Prepared prepare(std::string_view text) {
  Prepared out;
  int depth = 0;
  bool in_string = false;
  std::size_t copied = 0;  // text before this is in `rewritten` already
  auto replace = [&](std::size_t from, std::size_t length) {
    if (!out.rewritten) out.rewritten.emplace().reserve(text.size());
    out.rewritten->append(text.substr(copied, from - copied));
    out.rewritten->append("\\ufffd");
    copied = from + length;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\') {
        const long unit = escape_unit_at(text, i);
        if (unit < 0) {
          ++i;  // the escaped character, whatever it is
        } else if (is_high_surrogate(unit) && is_low_surrogate(escape_unit_at(text, i + 6))) {
          i += 11;
        } else {
          if (is_high_surrogate(unit) || is_low_surrogate(unit)) replace(i, 6);
          i += 5;
        }
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxPageMessageDepth) {
        out.too_deep = true;
        return out;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  if (out.rewritten) out.rewritten->append(text.substr(copied));
  return out;
}

Result<PageMessage> decode(std::string_view text) {
  if (text.size() > kMaxPageMessageBytes) {
    return refused("the message is " + std::to_string(text.size()) + " bytes long, more than the " +
                   std::to_string(kMaxPageMessageBytes) + " a page may send");
  }
  // The parser would take a NUL for the end of the text and answer what
  // stands before it; a NUL is no part of any JSON text.
  if (text.find('\0') != std::string_view::npos) return refused("not a JSON text");
  const Prepared prepared = prepare(text);
  if (prepared.too_deep) {
    return refused("values are nested deeper than " + std::to_string(kMaxPageMessageDepth) + " levels");
  }
  Json message = Json::parse(prepared.rewritten ? std::string_view(*prepared.rewritten) : text, nullptr,
                             /*allow_exceptions=*/false);
  if (message.is_discarded()) return refused("not a JSON text");
  if (!message.is_object()) return refused("expected a JSON object");

  PageMessage out;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return refused("`cmd` must be a text");
  out.command = cmd->get_ref<const std::string&>();
  if (out.command.empty()) return refused("`cmd` must not be empty");

  auto args = message.find("args");
  auto bytes = message.find("bytes");
  if (args != message.end() && bytes != message.end()) return refused("`args` and `bytes` together");
  if (bytes != message.end()) {
    if (!bytes->is_array()) return refused("`bytes` must be a list of integers from 0 to 255");
    Bytes data;
    data.reserve(bytes->size());
    for (const auto& b : *bytes) {
      // 255.0 is a float to the parser and so no byte either.
      const bool in_range =
          (b.is_number_unsigned() && b.get<uint64_t>() <= 255) ||
          (b.is_number_integer() && !b.is_number_unsigned() && b.get<int64_t>() >= 0 && b.get<int64_t>() <= 255);
      if (!in_range) return refused("`bytes` must be a list of integers from 0 to 255");
      data.push_back(static_cast<uint8_t>(b.get<uint64_t>()));
    }
    out.payload = std::move(data);
  } else if (args != message.end()) {
    if (!args->is_object()) return refused("`args` must be an object");
    out.payload = std::move(*args);
  }
  return out;
}

}  // namespace

Result<PageMessage> decode_page_message(std::string_view text) noexcept {
  try {
    return decode(text);
  } catch (const std::bad_alloc&) {
    return refused("the message is too large to hold");
  } catch (const std::exception& e) {
    return refused(e.what());
  }
}

}  // namespace corvella::platform

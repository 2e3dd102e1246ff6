#include "platform/page_message.hpp"

#include <new>

namespace corvella::platform {
namespace {

constexpr std::string_view kPrefix = "invalid invoke message: ";

Error refused(std::string_view why) { return Error{std::string(kPrefix) + std::string(why)}; }

// Deepest nesting of arrays and objects outside strings, given up on as soon
// as it passes the limit. Malformed text is left to the parser to refuse.
bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxPageMessageDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

Result<PageMessage> decode(std::string_view text) {
  if (text.size() > kMaxPageMessageBytes) {
    return refused("the message is " + std::to_string(text.size()) + " bytes long, more than the " +
                   std::to_string(kMaxPageMessageBytes) + " a page may send");
  }
  if (!nesting_within_limit(text)) {
    return refused("values are nested deeper than " + std::to_string(kMaxPageMessageDepth) + " levels");
  }
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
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

/*
 * Reads one named argument out of a command's IPC payload and turns every failure into the error
 * text the page sees. Each extract_*_arg first refuses a bytes payload. It then finds the key
 * through arguments_object, since only an object payload has keys. Last it checks the JSON kind
 * and range. The small builders below assemble "invalid args `key` for command `cmd`: reason",
 * where the reason names the offending value through describe_found. Only the optional i32 reader
 * treats a missing or null key as an absent value; the other readers report it as missing.
 */
#include "platform/arguments.hpp"

#include <cstdio>
#include <limits>

#include "json/compact_writer.hpp"

namespace corvella::platform {

using nlohmann::json;

namespace {

// The "expected" half of a complaint, as in "invalid type: boolean `true`, expected a string".
constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectBool = "a boolean";
constexpr std::string_view kExpectI32 = "i32";
constexpr std::string_view kExpectU64 = "u64";

Error invalid_args(const ArgRequest& request, std::string_view reason) {
  return Error{invalid_args_text(request.key, request.command, reason)};
}

// For example, command "emit" without "event" gives "invalid args `event` for command `emit`:
// command emit missing required key event".
Error missing_key(const ArgRequest& request) {
  return invalid_args(request,
                      "command " + std::string(request.command) + " missing required key " + std::string(request.key));
}

// Every reader makes this check before the lookup, so a bytes payload is never reported as a
// missing key.
Error bytes_payload(const ArgRequest& request) {
  return invalid_args(request, "command " + std::string(request.command) + " expected a value for key " +
                                   std::string(request.key) + " but the IPC call used a bytes payload");
}

Error invalid_type(const ArgRequest& request, const json& found, std::string_view expected) {
  return invalid_args(request, "invalid type: " + describe_found(found) + ", expected " + std::string(expected));
}

Error invalid_value(const ArgRequest& request, const json& found, std::string_view expected) {
  return invalid_args(request, "invalid value: " + describe_found(found) + ", expected " + std::string(expected));
}

// The value under the key; nullptr when the payload has no such key (a JSON
// payload that is not an object has no keys at all).
const json* lookup(const ArgRequest& request) {
  const json* args = arguments_object(request.invoke);
  if (!args) return nullptr;
  auto it = args->find(request.key);
  return it == args->end() ? nullptr : &*it;
}

// Control characters, quotation marks and backslashes are escaped; every
// other character stays as it is.
void append_quoted(std::string& out, const std::string& text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    unsigned code = 0;
    // Only C0 controls and DEL are matched as single bytes; other bytes, including the parts of
    // any multi-byte UTF-8 character, are copied unchanged.
    if (byte < 0x20 || byte == 0x7f) {
      code = byte;
    } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      code = static_cast<unsigned char>(text[i + 1]);  // a C1 control, U+0080..U+009F
      ++i;
    } else {
      if (byte == '"' || byte == '\\') out += '\\';
      out += static_cast<char>(byte);
      continue;
    }
    switch (code) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char buffer[16];
        // The largest code reaching here is 0x9f, so the output is at most six characters plus the
        // terminator.
        std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
        out += buffer;
      }
    }
  }
  out += '"';
}

}  // namespace

const json* arguments_object(const Invoke& invoke) {
  // This is checked first because the variant holds a json only when it is not bytes, and std::get
  // on the other alternative would throw.
  if (invoke.has_bytes_payload()) return nullptr;
  const auto& payload = std::get<json>(invoke.payload);
  return payload.is_object() ? &payload : nullptr;
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

std::string describe_found(const json& value) {
  // Each kind gets the form listed in the header. The discarded kind falls through to "unknown".
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + corvella::json::format_double(value.get<double>()) + "`";
    case json::value_t::string: {
      std::string out = "string ";
      append_quoted(out, value.get_ref<const std::string&>());
      return out;
    }
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unknown";
}

Result<std::string> extract_string_arg(const ArgRequest& request) {
  if (request.invoke.has_bytes_payload()) return bytes_payload(request);
  const json* value = lookup(request);
  if (!value) return missing_key(request);
  // A number or null under a string key is a type complaint, such as "invalid type: integer `5`,
  // expected a string".
  if (!value->is_string()) return invalid_type(request, *value, kExpectString);
  return value->get<std::string>();
}

// Any JSON kind passes through as a copy, a null included; only a missing key or a bytes payload
// fails.
Result<json> extract_json_arg(const ArgRequest& request) {
  if (request.invoke.has_bytes_payload()) return bytes_payload(request);
  const json* value = lookup(request);
  if (!value) return missing_key(request);
  return *value;
}

Result<std::optional<int32_t>> extract_optional_i32_arg(const ArgRequest& request) {
  if (request.invoke.has_bytes_payload()) return bytes_payload(request);
  const json* value = lookup(request);
  // A missing key and an explicit null both give an empty optional, never an error.
  if (!value || value->is_null()) return std::optional<int32_t>();
  constexpr auto kMin = std::numeric_limits<int32_t>::min();
  constexpr auto kMax = std::numeric_limits<int32_t>::max();
  // nlohmann's is_number_integer is also true for unsigned values, so this branch must come first.
  // Otherwise a value above INT64_MAX would be read through get<int64_t>. 3000000000 exceeds
  // 2147483647 and gives "invalid value: integer `3000000000`, expected i32".
  if (value->is_number_unsigned()) {
    const auto n = value->get<uint64_t>();
    if (n > static_cast<uint64_t>(kMax)) return invalid_value(request, *value, kExpectI32);
    return std::optional<int32_t>(static_cast<int32_t>(n));
  }
  if (value->is_number_integer()) {
    const auto n = value->get<int64_t>();
    if (n < kMin || n > kMax) return invalid_value(request, *value, kExpectI32);
    return std::optional<int32_t>(static_cast<int32_t>(n));
  }
  // Floats are refused as a wrong type, not rounded; strings, booleans, arrays and objects are
  // refused the same way.
  return invalid_type(request, *value, kExpectI32);
}

Result<uint64_t> extract_usize_arg(const ArgRequest& request) {
  if (request.invoke.has_bytes_payload()) return bytes_payload(request);
  const json* value = lookup(request);
  if (!value) return missing_key(request);
  // Parsed non-negative integers are normally stored unsigned, so most valid inputs return here.
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  if (value->is_number_integer()) {
    const auto n = value->get<int64_t>();
    // For example, -1 gives "invalid value: integer `-1`, expected u64".
    if (n < 0) return invalid_value(request, *value, kExpectU64);
    return static_cast<uint64_t>(n);
  }
  return invalid_type(request, *value, kExpectU64);
}

Result<bool> extract_bool_arg(const ArgRequest& request) {
  if (request.invoke.has_bytes_payload()) return bytes_payload(request);
  const json* value = lookup(request);
  if (!value) return missing_key(request);
  if (!value->is_boolean()) return invalid_type(request, *value, kExpectBool);
  return value->get<bool>();
}

}  // namespace corvella::platform

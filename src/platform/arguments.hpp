#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/invoke.hpp"
#include "platform/result.hpp"

namespace corvella::platform {

// The one reader of a command's arguments, for the program's own commands
// and the plug-ins alike. Every input is asked for by the command's name and
// the input's key (the wire key, or the parameter name of an input that is
// not on the wire); both are quoted by the error texts, which the page sees.
struct ArgRequest {
  std::string_view command;
  std::string_view key;
  const Invoke& invoke;
};

Result<std::string> extract_string_arg(const ArgRequest& request);
Result<Json> extract_json_arg(const ArgRequest& request);
Result<std::optional<int32_t>> extract_optional_i32_arg(const ArgRequest& request);
Result<uint64_t> extract_usize_arg(const ArgRequest& request);
Result<bool> extract_bool_arg(const ArgRequest& request);

// The payload as an object of arguments; null when it is raw bytes or a JSON
// value of another kind, which hold no arguments at all.
const Json* arguments_object(const Invoke& invoke);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// How a JSON value is named in a type or range complaint: "null",
// "boolean `true`", "integer `5`", "floating point `1.0`", "string \"a\"",
// "sequence", "map".
std::string describe_found(const Json& value);

}  // namespace corvella::platform

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "platform/invoke.hpp"
#include "platform/result.hpp"

namespace corvella_lib {

// Every input of a command is asked for by the command's name and the
// input's key (the wire key, or the parameter name of an input that is not
// on the wire); both are quoted by the error texts, which the page sees.
struct ArgRequest {
  std::string_view command;
  std::string_view key;
  const corvella::platform::Invoke& invoke;
};

template <class T>
using ArgResult = corvella::platform::Result<T>;

ArgResult<std::string> extract_string_arg(const ArgRequest& request);
ArgResult<nlohmann::json> extract_json_arg(const ArgRequest& request);
ArgResult<std::optional<int32_t>> extract_optional_i32_arg(const ArgRequest& request);
ArgResult<uint64_t> extract_usize_arg(const ArgRequest& request);
ArgResult<bool> extract_bool_arg(const ArgRequest& request);

// Looks a managed state up by type; missing, it answers with the text that
// tells the developer to register it.
template <class T>
ArgResult<T*> extract_managed_state(const ArgRequest& request);

std::string state_not_managed_text(std::string_view key, std::string_view command);

// How a JSON value is named in a type or range complaint: "null",
// "boolean `true`", "integer `5`", "floating point `1.0`", "string \"a\"",
// "sequence", "map".
std::string describe_found(const nlohmann::json& value);

template <class T>
ArgResult<T*> extract_managed_state(const ArgRequest& request) {
  if (T* state = request.invoke.app ? request.invoke.app->try_state<T>() : nullptr) return state;
  return corvella::platform::Error{state_not_managed_text(request.key, request.command)};
}

}  // namespace corvella_lib

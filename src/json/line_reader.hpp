#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace corvella::json {

// Reads one line of the sidecar's output as exactly one JSON value with
// JSON white space around it. The error text is the description followed by
// " at line 1 column N".
platform::Result<nlohmann::json> parse_line(std::string_view line);

}  // namespace corvella::json

#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "asr/asr_state.hpp"
#include "platform/result.hpp"

namespace corvella_lib::asr {

inline constexpr std::string_view kWriteZero = "failed to write whole buffer";
inline constexpr std::string_view kWriteTimedOut = "timed out writing to the ASR process";
inline constexpr std::string_view kNotRunning = "ASR process not running";

// How long a stop waits for a sidecar to take its shutdown line before it
// ends the process anyway.
inline constexpr std::chrono::milliseconds kShutdownWriteLimit{500};

// Writes the value's compact JSON text and a line feed, the whole line
// under the stdin mutex. Without a limit it waits as long as the sidecar
// takes to read; with one it gives up (for the mutex and for the pipe) once
// the limit has passed, possibly leaving part of the line in the pipe.
corvella::platform::Status write_json_line(SharedStdin& stdin_pipe, const nlohmann::json& value,
                                           std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace corvella_lib::asr

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace corvella_lib::asr {

inline constexpr std::string_view kAsrEvent = "asr-event";
inline constexpr std::string_view kBadJsonPrefix = "Bad ASR JSON: ";
inline constexpr std::string_view kLineTooLong = "ASR output line too long";

inline constexpr std::size_t kReadBufferSize = 8192;
// A sidecar gone wrong must not make us hold an endless line in memory.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
// A standard-error pipe that keeps failing without giving input is given up.
inline constexpr int kStderrReadFailureLimit = 8;

// What a reader makes of one line (without its ending), as the JSON text of
// the payload's `raw`: a standard-output line gives its value, or nothing
// when it is blank; a standard-error line gives an error message.
std::optional<std::string> stdout_message(std::string line);
std::string stderr_message(std::string_view line);
std::string too_long_message();

// Thread bodies: each takes over the read end of its pipe and its own
// application handle, emits one "asr-event" per line and returns at the end
// of the stream, closing the pipe.
void stdout_reader_thread(corvella::platform::AppHandle app, int fd);
void stderr_reader_thread(corvella::platform::AppHandle app, int fd);

}  // namespace corvella_lib::asr

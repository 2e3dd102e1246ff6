#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "asr/asr_state.hpp"
#include "asr/sidecar_location.hpp"
#include "platform/app.hpp"
#include "platform/result.hpp"

namespace corvella_lib::asr {

// Beside the script, tried in this order; without either, the bare name
// below is looked up on the search path.
inline constexpr std::array<std::string_view, 2> SIDECAR_INTERPRETER_CANDIDATES = {
    ".venv/Scripts/python.exe",
    ".venv/bin/python",
};
inline constexpr std::string_view kBareInterpreter = "python3";

inline constexpr std::string_view kMissingStdin = "ASR process missing stdin";

// The interpreter for a found script. A candidate is taken when it exists,
// whether or not it can be run.
std::filesystem::path choose_interpreter(const std::filesystem::path& script, const PathServices& paths);

// The stdin of the held sidecar, starting one (with its two reader threads)
// when none is held. AsrState stays locked across the whole start. The
// caller holds the returned reference until its line is written.
corvella::platform::Result<SharedStdinRef> ensure_sidecar_process(const corvella::platform::AppHandle& app,
                                                                  AsrState& state);
corvella::platform::Result<SharedStdinRef> ensure_sidecar_process(const corvella::platform::AppHandle& app,
                                                                  AsrState& state, const PathServices& paths);

// Ends the process at once and reaps it; an ended process counts as done.
void terminate_and_reap(pid_t child);

}  // namespace corvella_lib::asr

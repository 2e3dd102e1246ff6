#include "asr/commands.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <utility>

#include "asr/asr_state.hpp"
#include "asr/line_protocol.hpp"
#include "asr/sidecar_location.hpp"
#include "asr/sidecar_process.hpp"
#include "asr/text.hpp"

namespace corvella_lib::asr {
namespace fs = std::filesystem;
using corvella::platform::Error;

namespace {

constexpr std::string_view kVerbatimPrefix = "\\\\?\\";

// Trimmed first, then every leading verbatim prefix; nothing is trimmed
// after the prefixes, so a space behind one stays.
std::string model_path_text(const std::string& model_path) {
  std::string_view text = trim_white_space(model_path);
  while (text.substr(0, kVerbatimPrefix.size()) == kVerbatimPrefix) text.remove_prefix(kVerbatimPrefix.size());
  std::string result(text);
  struct stat info {};
  // A text with a NUL in it names nothing; asking the system about it would
  // ask about the part before the NUL instead.
  const bool names_something = !result.empty() && result.find('\0') == std::string::npos;
  if (names_something && ::stat(result.c_str(), &info) == 0) return path_text(canonicalize_or_keep(fs::path(result)));
  // A path that does not exist goes to the sidecar as typed; it reports it.
  return result;
}

}  // namespace

Status asr_start(const AppHandle& app, AsrState& state, const std::string& model_path,
                 std::optional<int32_t> device_index) {
  asr_stop(state);
  auto stdin_pipe = ensure_sidecar_process(app, state);
  if (!stdin_pipe) return Error{stdin_pipe.error()};

  nlohmann::json line = nlohmann::json::object();
  line["cmd"] = "start";
  line["device_index"] = device_index ? nlohmann::json(static_cast<int64_t>(*device_index)) : nlohmann::json(nullptr);
  line["model_path"] = model_path_text(model_path);
  return write_json_line(*stdin_pipe.value(), line);
}

void asr_stop(AsrState& state) {
  std::lock_guard lock(state.mutex);
  std::optional<SidecarProcess> process = std::exchange(state.process, std::nullopt);
  if (!process) return;
  // A sidecar that no longer reads must not hold up the event loop: the
  // shutdown line gets a bounded time, and the process is ended regardless.
  (void)write_json_line(*process->stdin_pipe, nlohmann::json::object({{"cmd", "shutdown"}}), kShutdownWriteLimit);
  terminate_and_reap(process->child);
}

Status asr_list_devices(const AppHandle& app, AsrState& state) {
  auto stdin_pipe = ensure_sidecar_process(app, state);
  if (!stdin_pipe) return Error{stdin_pipe.error()};
  return write_json_line(*stdin_pipe.value(), nlohmann::json::object({{"cmd", "list_devices"}}));
}

Status asr_send(AsrState& state, const nlohmann::json& command) {
  std::lock_guard lock(state.mutex);
  if (!state.process) return Error{std::string(kNotRunning)};
  return write_json_line(*state.process->stdin_pipe, command);
}

Result<std::string> resolve_default_model_path(const AppHandle& app) {
  return resolve_default_model_path(system_path_services(app));
}

}  // namespace corvella_lib::asr

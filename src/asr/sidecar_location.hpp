#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/result.hpp"

namespace corvella_lib::asr {

// Where the search looks: the program's own view of the file system. Tests
// hand in temporary trees; the program uses system_path_services.
struct PathServices {
  std::function<std::optional<std::filesystem::path>()> executable_path;
  std::function<std::optional<std::filesystem::path>()> resource_dir;
  std::function<std::optional<std::filesystem::path>()> working_dir;
  // A metadata query that follows links: any kind of object counts.
  std::function<bool(const std::filesystem::path&)> exists;
  // The absolute path with every link resolved, when it can be had.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> canonical;
};

// The running process's executable, the application's resource folder,
// the working folder and the real file system.
PathServices system_path_services(const corvella::platform::AppHandle& app);
// The same without an application: no resource folder.
PathServices system_path_services();

enum class CandidateBase {
  ExecutableFolder,
  ResourceFolder,
  WorkingFolderRelative,  // a relative path; the file system resolves it
  WorkingFolderWalk,      // the working folder and its ancestors
};

struct SidecarScriptCandidate {
  CandidateBase base;
  std::string_view relative;
};

// Probed in this order; the walk comes last and only when nothing before it
// exists.
inline constexpr std::array<SidecarScriptCandidate, 8> SIDECAR_SCRIPT_CANDIDATES = {{
    {CandidateBase::ExecutableFolder, "sidecars/asr/asr_sidecar.py"},
    {CandidateBase::ExecutableFolder, "asr/asr_sidecar.py"},
    {CandidateBase::ResourceFolder, "sidecars/asr/asr_sidecar.py"},
    {CandidateBase::ResourceFolder, "asr/asr_sidecar.py"},
    {CandidateBase::WorkingFolderRelative, "../../sidecars/asr/asr_sidecar.py"},
    {CandidateBase::WorkingFolderRelative, "../../../sidecars/asr/asr_sidecar.py"},
    {CandidateBase::WorkingFolderRelative, "sidecars/asr/asr_sidecar.py"},
    {CandidateBase::WorkingFolderWalk, "sidecars/asr/asr_sidecar.py"},
}};

// The working folder and at most seven of its ancestors.
inline constexpr std::size_t kWalkProbeLimit = 8;

inline constexpr std::array<std::string_view, 3> DEFAULT_MODEL_FOLDERS = {
    "vosk-model-small-en-us-0.15",
    "vosk-model-en-us-0.22",
    "vosk-model-en-us-0.22-lgraph",
};

inline constexpr std::string_view kSidecarNotFound = "Could not find sidecars/asr/asr_sidecar.py";

// The text of a path: its bytes as UTF-8, broken parts as U+FFFD.
std::string path_text(const std::filesystem::path& path);

corvella::platform::Result<std::filesystem::path> find_sidecar_script(const PathServices& paths);
corvella::platform::Result<std::filesystem::path> find_sidecar_script(const corvella::platform::AppHandle& app);

std::filesystem::path strip_verbatim_prefix(std::filesystem::path path);
std::filesystem::path canonicalize_or_keep(const std::filesystem::path& path, const PathServices& paths);
std::filesystem::path canonicalize_or_keep(const std::filesystem::path& path);

corvella::platform::Result<std::string> resolve_default_model_path(const PathServices& paths);

}  // namespace corvella_lib::asr

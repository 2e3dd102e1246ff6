/*
 * Finds the speech sidecar script and a default model folder, asking every file-system question
 * through a PathServices table so the functions behind it can be swapped. system_path_services
 * fills the table with the real executable (read from /proc/self/exe), the working folder, stat
 * and canonicalization; the application variant adds the backend's resource folder.
 * find_sidecar_script builds the fixed candidate list, probes it in order, then walks upward from
 * the working folder. Every hit is canonicalized and has one leading verbatim prefix removed.
 * resolve_default_model_path then looks in the models folder beside the script.
 */
#include "asr/sidecar_location.hpp"

#include <sys/stat.h>

#include <system_error>
#include <vector>

#include "asr/commands.hpp"
#include "asr/text.hpp"

namespace corvella_lib::asr {
namespace fs = std::filesystem;
using corvella::platform::Error;
using corvella::platform::Result;

namespace {

constexpr std::string_view kVerbatimPrefix = "\\\\?\\";

bool stat_exists(const fs::path& path) {
  struct stat info {};
  // An empty path counts as absent; anything stat reaches, following links, counts as present.
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::optional<fs::path> system_canonical(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

std::optional<fs::path> system_executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

std::optional<fs::path> system_working_dir() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::nullopt;
  return cwd;
}

// The root's parent is itself here; the walk stops after probing it.
bool has_parent(const fs::path& path) {
  const fs::path parent = path.parent_path();
  // For example, "/" is its own parent and a bare "a" has an empty one, so in both cases the walk
  // stops.
  return !parent.empty() && parent != path;
}

}  // namespace

PathServices system_path_services() {
  PathServices paths;
  paths.executable_path = system_executable_path;
  paths.resource_dir = [] { return std::optional<fs::path>(); };
  paths.working_dir = system_working_dir;
  paths.exists = stat_exists;
  paths.canonical = system_canonical;
  return paths;
}

PathServices system_path_services(const corvella::platform::AppHandle& app) {
  PathServices paths = system_path_services();
  paths.resource_dir = [app]() -> std::optional<fs::path> {
    auto dir = app->backend().resource_dir();
    if (!dir) return std::nullopt;
    // A backend error is treated as having no resource folder, so those candidates are simply
    // skipped.
    return std::move(dir).value();
  };
  return paths;
}

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

Result<fs::path> find_sidecar_script(const PathServices& paths) {
  // The whole fixed list is built before the first probe.
  const std::optional<fs::path> exe = paths.executable_path();
  std::optional<fs::path> exe_folder;
  // A bare executable name has no folder, so the executable-folder candidates are dropped rather
  // than probed relative to the working folder.
  if (exe && exe->has_parent_path()) exe_folder = exe->parent_path();
  const std::optional<fs::path> resource = paths.resource_dir();

  std::vector<fs::path> fixed;
  for (const auto& candidate : SIDECAR_SCRIPT_CANDIDATES) {
    switch (candidate.base) {
      case CandidateBase::ExecutableFolder:
        if (exe_folder) fixed.push_back(*exe_folder / candidate.relative);
        break;
      case CandidateBase::ResourceFolder:
        if (resource) fixed.push_back(*resource / candidate.relative);
        break;
      case CandidateBase::WorkingFolderRelative:
        // Kept relative, so exists resolves it against whatever the working folder is at probe
        // time.
        fixed.emplace_back(candidate.relative);
        break;
      case CandidateBase::WorkingFolderWalk:
        break;
    }
  }
  for (const auto& path : fixed) {
    if (paths.exists(path)) return canonicalize_or_keep(path, paths);
  }

  const std::optional<fs::path> working = paths.working_dir();
  if (working) {
    // This takes the last entry's relative path, so it depends on the walk candidate staying last
    // in the list.
    const std::string_view walk_relative = SIDECAR_SCRIPT_CANDIDATES.back().relative;
    fs::path current = *working;
    // From /a/b the probes are /a/b, /a and /, and then has_parent stops the walk; a deeper folder
    // stops after eight probes.
    for (std::size_t probe = 0; probe < kWalkProbeLimit; ++probe) {
      fs::path candidate = current / walk_relative;
      if (paths.exists(candidate)) return canonicalize_or_keep(candidate, paths);
      if (!has_parent(current)) break;
      current = current.parent_path();
    }
  }
  return Error{std::string(kSidecarNotFound)};
}

Result<fs::path> find_sidecar_script(const corvella::platform::AppHandle& app) {
  return find_sidecar_script(system_path_services(app));
}

fs::path strip_verbatim_prefix(fs::path path) {
  std::string text = path_text(path);
  // Only one prefix is removed here, whereas model_path_text removes repeated ones.
  if (text.size() > 3 && std::string_view(text).substr(0, kVerbatimPrefix.size()) == kVerbatimPrefix) {
    return fs::path(text.substr(kVerbatimPrefix.size()));
  }
  return path;
}

fs::path canonicalize_or_keep(const fs::path& path, const PathServices& paths) {
  std::optional<fs::path> canonical = paths.canonical(path);
  // When canonicalization fails, for example on a dangling link, the path is kept as given.
  return strip_verbatim_prefix(canonical ? std::move(*canonical) : path);
}

fs::path canonicalize_or_keep(const fs::path& path) {
  return strip_verbatim_prefix(system_canonical(path).value_or(path));
}

Result<std::string> resolve_default_model_path(const PathServices& paths) {
  auto script = find_sidecar_script(paths);
  if (!script) return Error{script.error()};
  const fs::path& script_path = script.value();
  // A script path without a folder gives ./models.
  const fs::path models = (script_path.has_parent_path() ? script_path.parent_path() : fs::path(".")) / "models";
  for (std::string_view name : DEFAULT_MODEL_FOLDERS) {
    const fs::path candidate = models / name;
    if (paths.exists(candidate)) return path_text(canonicalize_or_keep(candidate, paths));
  }
  // When no folder exists, the first name is returned unchecked and not canonicalized.
  return path_text(strip_verbatim_prefix(models / DEFAULT_MODEL_FOLDERS.front()));
}

}  // namespace corvella_lib::asr

#include "platform/file_scope.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace corvella::platform {
namespace {

// Absolute, and no segment that names anything but itself: no "", ".", "..".
bool is_plain_absolute(std::string_view path) {
  if (path.size() < 2 || path.front() != '/') return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return path.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> resolve_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

void FileScope::allow_file(const std::string& picked) {
  if (!is_plain_absolute(picked)) return;
  // Resolved outside the lock: it touches the file system.
  std::string resolved = resolve_path(picked).value_or(picked);
  std::unique_lock lock(mu_);
  files_.insert_or_assign(picked, std::move(resolved));
}

bool FileScope::allows(std::string_view path) const {
  if (!is_plain_absolute(path)) return false;
  std::shared_lock lock(mu_);
  return files_.find(path) != files_.end();
}

std::optional<std::string> FileScope::resolved_when_picked(std::string_view path) const {
  if (!is_plain_absolute(path)) return std::nullopt;
  std::shared_lock lock(mu_);
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::size_t FileScope::size() const {
  std::shared_lock lock(mu_);
  return files_.size();
}

}  // namespace corvella::platform

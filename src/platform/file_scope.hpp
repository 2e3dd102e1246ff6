#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace corvella::platform {

// The files a page may reach through the file-access commands: exactly those
// the operator picked in the open dialog since the program started. It
// belongs to the application (both windows share it), only grows, and may be
// tested and extended from any thread at once.
class FileScope {
 public:
  // Adds a picked file under the path the dialog answered (absolute) and
  // remembers what it resolved to then. A relative path is not added.
  void allow_file(const std::string& picked);

  // Whether the path is one that was picked, byte for byte. Purely textual:
  // it touches no file, so a refused path is never looked at. A path that
  // only resolves to a picked one ("..", ".", doubled slashes, another
  // letter case, a link) is not a picked path.
  bool allows(std::string_view path) const;

  // What a picked path resolved to when it was picked; nullopt when the
  // path is not in the scope.
  std::optional<std::string> resolved_when_picked(std::string_view path) const;

  std::size_t size() const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::string, std::less<>> files_;  // as picked -> as resolved then
};

// The file's path with every link and "." / ".." resolved; nullopt when it
// cannot be resolved (it does not exist, a folder on the way is unreadable).
std::optional<std::string> resolve_path(const std::string& path);

}  // namespace corvella::platform

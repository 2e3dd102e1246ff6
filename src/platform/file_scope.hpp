#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

namespace corvella::platform {

// What makes a file the one it is, whatever path leads to it: its device and
// inode, and its birth time where the file system keeps one (an inode number
// is given out again once its file is gone).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::optional<std::pair<int64_t, uint32_t>> born;  // seconds, nanoseconds

  // Equal device and inode, and equal birth times when both are known.
  bool same_file_as(const FileIdentity& other) const;
};

// The identity of the file the path leads to now, links followed; nullopt
// when it can't be looked at.
std::optional<FileIdentity> identify_path(const std::string& path);
// The identity of the file an open descriptor holds.
std::optional<FileIdentity> identify_descriptor(int fd);

// A file as it was when the operator picked it.
struct PickedFile {
  // Empty when the file could not be looked at then: nothing read through
  // the path can be shown to be the picked file.
  std::optional<FileIdentity> identity;
};

// The files a page may reach through the file-access commands: exactly those
// the operator picked in the open dialog since the program started. It
// belongs to the application (both windows share it), only grows, and may be
// tested and extended from any thread at once.
class FileScope {
 public:
  // Adds a picked file under the path the dialog answered (absolute) and
  // remembers which file it was then. A relative path is not added.
  void allow_file(const std::string& picked);

  // Whether the path is one that was picked, byte for byte. Purely textual:
  // it touches no file, so a refused path is never looked at. A path that
  // only resolves to a picked one ("..", ".", doubled slashes, another
  // letter case, a link) is not a picked path.
  bool allows(std::string_view path) const;

  // The picked file under this path; nullopt when the path is not in the
  // scope.
  std::optional<PickedFile> picked(std::string_view path) const;

  std::size_t size() const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, PickedFile, std::less<>> files_;
};

}  // namespace corvella::platform

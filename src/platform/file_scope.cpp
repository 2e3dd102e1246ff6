/*
 * Keeps the set of operator-picked paths, keyed by their exact text, each with the identity its
 * file had when it was picked. allow_file runs statx on the path before it takes the write lock.
 * allows and picked compare text only, under a shared lock, after is_plain_absolute has turned
 * away any path with an empty, "." or ".." segment. Identities come from statx, either by path
 * with links followed or by an open descriptor. same_file_as lets a birth time missing on either
 * side pass.
 */
#include "platform/file_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

namespace corvella::platform {
namespace {

// Absolute, and no segment that names anything but itself: no "", ".", "..".
bool is_plain_absolute(std::string_view path) {
  // Each pass takes the text up to the next slash. For "/a//b" the second segment is empty, so the
  // path is refused. For "/a/" the loop still runs once with start == size and finds the empty
  // last segment.
  if (path.size() < 2 || path.front() != '/') return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    // After the last segment end equals size, so start becomes size + 1 and the loop ends.
    start = end + 1;
  }
  // A NUL byte would cut the path short once it is passed on as a C string.
  return path.find('\0') == std::string_view::npos;
}

std::optional<FileIdentity> identify(int dirfd, const char* path, int flags) {
  struct statx st {};
  // Flags 0 follow links from the path; identify_descriptor passes "" with AT_EMPTY_PATH so the
  // descriptor's own file is looked at.
  if (::statx(dirfd, path, flags, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
  if (!(st.stx_mask & STATX_INO)) return std::nullopt;
  FileIdentity id;
  // Major number in the high 32 bits and minor in the low, so two devices with the same minor stay
  // distinct.
  id.device = (uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor;
  id.inode = st.stx_ino;
  // Left empty when the file system did not report a birth time.
  if (st.stx_mask & STATX_BTIME) id.born = std::make_pair(int64_t{st.stx_btime.tv_sec}, st.stx_btime.tv_nsec);
  return id;
}

}  // namespace

bool FileIdentity::same_file_as(const FileIdentity& other) const {
  if (device != other.device || inode != other.inode) return false;
  // For example, same device and inode with born {100, 5} against an unknown born is the same
  // file, but against {100, 6} it is not.
  return !born || !other.born || *born == *other.born;
}

std::optional<FileIdentity> identify_path(const std::string& path) { return identify(AT_FDCWD, path.c_str(), 0); }

std::optional<FileIdentity> identify_descriptor(int fd) { return identify(fd, "", AT_EMPTY_PATH); }

void FileScope::allow_file(const std::string& picked) {
  if (!is_plain_absolute(picked)) return;
  // Looked at outside the lock: it touches the file system.
  PickedFile file{identify_path(picked)};
  std::unique_lock lock(mu_);
  // Picking the same path again replaces the stored identity with the file's identity at this
  // later pick.
  files_.insert_or_assign(picked, std::move(file));
}

bool FileScope::allows(std::string_view path) const {
  if (!is_plain_absolute(path)) return false;
  std::shared_lock lock(mu_);
  // The std::less<> comparator lets the map be searched with a string_view, so no string is built.
  return files_.find(path) != files_.end();
}

std::optional<PickedFile> FileScope::picked(std::string_view path) const {
  if (!is_plain_absolute(path)) return std::nullopt;
  std::shared_lock lock(mu_);
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  // Returns a copy, so the caller holds nothing under the lock.
  return it->second;
}

std::size_t FileScope::size() const {
  std::shared_lock lock(mu_);
  return files_.size();
}

}  // namespace corvella::platform

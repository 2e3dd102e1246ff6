#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvella::platform {
namespace {

std::string os_error(int code) {
  char buffer[256];
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

std::string describe_size(uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

Result<Bytes> read_picked_file(const std::string& path, const PickedFile& picked, uint64_t limit) {
  if (!picked.identity) {
    return Error{"forbidden path: " + path + " (it can't be shown to be the file that was chosen)"};
  }
  // Any folder on the path may have been swapped for a link since the pick,
  // even between a check of the path and its opening; so whatever the path
  // leads to is opened, and then it must be the picked file itself.
  // Non-blocking, so that a FIFO put in its place cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Error{os_error(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const auto opened = identify_descriptor(fd);
  if (!opened) return Error{os_error(errno)};
  if (!opened->same_file_as(*picked.identity)) {
    return Error{"forbidden path: " + path + " (it no longer leads to the file that was chosen)"};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error{os_error(errno)};
  if (!S_ISREG(st.st_mode)) return Error{"Not a regular file: " + path};
  auto too_large = [&](uint64_t size) {
    return Error{"The file is too large: " + describe_size(size) + " (" + std::to_string(size) +
                 " bytes); files of up to " + describe_size(limit) + " can be read"};
  };
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > limit) return too_large(size);

  Bytes out;
  out.reserve(static_cast<std::size_t>(size));
  uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error(errno)};
    }
    if (n == 0) break;
    // It may have grown since it was measured.
    if (out.size() + static_cast<std::size_t>(n) > limit) return too_large(out.size() + static_cast<uint64_t>(n));
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

}  // namespace corvella::platform

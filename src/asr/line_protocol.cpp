#include "asr/line_protocol.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "asr/text.hpp"
#include "json/compact_writer.hpp"

namespace corvella_lib::asr {
using corvella::platform::Error;
using corvella::platform::Status;
using Clock = std::chrono::steady_clock;

namespace {

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    if (n == 0) return Error{std::string(kWriteZero)};
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return corvella::platform::ok_status();
}

// The same with a deadline: the descriptor is switched to non-blocking for
// the call (nobody else writes to it while we hold the mutex) and each wait
// for room in the pipe is bounded by what is left of the limit.
Status write_all_until(int fd, std::string_view data, Clock::time_point deadline) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Error{os_error_text(errno)};
  if (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return Error{os_error_text(errno)};
  struct Restore {
    int fd, flags;
    ~Restore() { ::fcntl(fd, F_SETFL, flags); }
  } restore{fd, flags};

  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return Error{std::string(kWriteZero)};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Error{os_error_text(errno)};

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Error{std::string(kWriteTimedOut)};
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0 && errno != EINTR) return Error{os_error_text(errno)};
    // Ready, interrupted or timed out: the next write or the clock decides.
  }
  return corvella::platform::ok_status();
}

}  // namespace

Status write_json_line(SharedStdin& stdin_pipe, const nlohmann::json& value,
                       std::optional<std::chrono::milliseconds> limit) {
  std::string line = corvella::json::to_compact(value);
  line.push_back('\n');

  if (!limit) {
    std::lock_guard lock(stdin_pipe.mutex());
    return write_all(stdin_pipe.fd(), line);
  }
  // Another writer may be stuck behind the same sidecar: wait for the lock
  // only as long as the limit allows. Polled, since this wait is rare and
  // short and a plain mutex keeps every other writer simple.
  const auto deadline = Clock::now() + *limit;
  std::unique_lock lock(stdin_pipe.mutex(), std::try_to_lock);
  while (!lock.owns_lock()) {
    if (Clock::now() >= deadline) return Error{std::string(kWriteTimedOut)};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  return write_all_until(stdin_pipe.fd(), line, deadline);
}

}  // namespace corvella_lib::asr

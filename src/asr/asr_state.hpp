#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace corvella_lib::asr {

// The write end of a sidecar's standard-input pipe. Shared by reference
// count: the held process keeps one reference and every writer that got one
// from ensure_sidecar_process keeps its own until its line is out; the pipe
// closes with the last reference, not when the process ends. The mutex keeps
// the lines of two writers from mixing in the pipe.
class SharedStdin {
 public:
  explicit SharedStdin(int fd) : fd_(fd) {}
  ~SharedStdin();
  SharedStdin(const SharedStdin&) = delete;
  SharedStdin& operator=(const SharedStdin&) = delete;

  std::mutex& mutex() { return mutex_; }
  int fd() const { return fd_; }

 private:
  std::mutex mutex_;
  int fd_;
};

using SharedStdinRef = std::shared_ptr<SharedStdin>;

// The held sidecar. The child is kept only to end it and reap it; its output
// pipes belong to the reader threads. Releasing the record never ends the
// process.
struct SidecarProcess {
  pid_t child = -1;
  SharedStdinRef stdin_pipe;
};

// The bridge's managed state: at most one running sidecar behind its lock.
// The lock is held across a whole start and a whole stop.
struct AsrState {
  static constexpr std::string_view kTypeName = "corvella_lib::asr::AsrState";

  std::mutex mutex;
  std::optional<SidecarProcess> process;
};

}  // namespace corvella_lib::asr

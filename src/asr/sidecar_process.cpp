#include "asr/sidecar_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "asr/reader_threads.hpp"
#include "asr/text.hpp"
#include "platform/fatal.hpp"

extern char** environ;

namespace corvella_lib::asr {
namespace fs = std::filesystem;
using corvella::platform::AppHandle;
using corvella::platform::Error;
using corvella::platform::Result;

SharedStdin::~SharedStdin() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// One owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Close-on-exec on both ends: the child gets only the ends that are
// duplicated onto its standard streams, and no other child inherits ours.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{os_error_text(errno)};
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

struct Spawned {
  pid_t pid = -1;
  Fd stdin_write;
  Fd stdout_read;
  Fd stderr_read;
};

// posix_spawn, never fork: the program is a GTK process with threads.
// The child gets SIGPIPE back at its default and an empty signal mask; its
// working folder and environment are ours.
Result<Spawned> spawn_sidecar(const fs::path& interpreter, const fs::path& script) {
  auto in = make_pipe();
  if (!in) return Error{in.error()};
  auto out = make_pipe();
  if (!out) return Error{out.error()};
  auto err = make_pipe();
  if (!err) return Error{err.error()};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return Error{os_error_text(rc)};
  if (int rc = posix_spawnattr_init(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return Error{os_error_text(rc)};
  }
  struct Cleanup {
    posix_spawn_file_actions_t* actions;
    posix_spawnattr_t* attr;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(actions);
      posix_spawnattr_destroy(attr);
    }
  } cleanup{&actions, &attr};

  int rc = posix_spawn_file_actions_adddup2(&actions, in.value().read.get(), STDIN_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, out.value().write.get(), STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, err.value().write.get(), STDERR_FILENO);
  sigset_t defaults;
  sigset_t mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &mask);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc != 0) return Error{os_error_text(rc)};

  std::string program = interpreter.native();
  std::string argument = script.native();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  // A program name without a slash is looked up on the search path.
  rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, environ);
  if (rc != 0) return Error{os_error_text(rc)};

  Spawned spawned;
  spawned.pid = pid;
  spawned.stdin_write = std::move(in.value().write);
  spawned.stdout_read = std::move(out.value().read);
  spawned.stderr_read = std::move(err.value().read);
  return spawned;  // the child's ends close here, in the parent
}

using ReaderBody = void (*)(AppHandle, int);

// The thread takes over the pipe; should the thread never start, the pipe
// still closes with the last owner.
void start_reader(const AppHandle& app, Fd pipe, ReaderBody body) {
  auto owned = std::make_shared<Fd>(std::move(pipe));
  auto started = app->backend().spawn_detached([app, owned, body] { body(app, owned->release()); });
  if (!started) corvella::platform::fatal("failed to spawn thread: " + started.error());
}

}  // namespace

void terminate_and_reap(pid_t child) {
  if (child <= 0) return;
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

fs::path choose_interpreter(const fs::path& script, const PathServices& paths) {
  if (!script.has_parent_path()) return fs::path(kBareInterpreter);
  const fs::path folder = script.parent_path();
  for (std::string_view candidate : SIDECAR_INTERPRETER_CANDIDATES) {
    fs::path interpreter = folder / candidate;
    if (paths.exists(interpreter)) return interpreter;
  }
  return fs::path(kBareInterpreter);
}

Result<SharedStdinRef> ensure_sidecar_process(const AppHandle& app, AsrState& state, const PathServices& paths) {
  std::unique_lock lock(state.mutex);
  if (state.process) return state.process->stdin_pipe;

  auto script = find_sidecar_script(paths);
  if (!script) return Error{script.error()};

  const fs::path interpreter = choose_interpreter(script.value(), paths);
  auto spawned = spawn_sidecar(interpreter, script.value());
  if (!spawned) {
    return Error{"Failed to start ASR sidecar (" + quoted_form(interpreter.native()) + "): " + spawned.error()};
  }
  Spawned& child = spawned.value();

  // Should a reader fail to start, the error is fatal; the child must not
  // outlive it unread.
  struct ReapOnUnwind {
    pid_t pid;
    ~ReapOnUnwind() {
      if (pid > 0) terminate_and_reap(pid);
    }
  } reap_on_unwind{child.pid};

  if (child.stdout_read.get() >= 0) start_reader(app, std::move(child.stdout_read), &stdout_reader_thread);
  if (child.stderr_read.get() >= 0) start_reader(app, std::move(child.stderr_read), &stderr_reader_thread);
  reap_on_unwind.pid = -1;

  if (child.stdin_write.get() < 0) return Error{std::string(kMissingStdin)};

  auto stdin_pipe = std::make_shared<SharedStdin>(child.stdin_write.release());
  state.process = SidecarProcess{child.pid, stdin_pipe};
  return stdin_pipe;
}

Result<SharedStdinRef> ensure_sidecar_process(const AppHandle& app, AsrState& state) {
  return ensure_sidecar_process(app, state, system_path_services(app));
}

}  // namespace corvella_lib::asr

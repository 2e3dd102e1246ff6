/*
 * Runs the sidecar bridge end to end against a Python fake, copied into a temporary application
 * layout. The fake is steered by a JSON config file and records every line it receives into a log
 * file. The commands asr_list_devices, asr_start, asr_send and asr_stop act on one AsrState. The
 * sidecar's stdout and stderr come back as events that EventApp records, and every check polls
 * with wait_until. A second group drives asr_stop and write_json_line directly against a held pipe
 * and a sleeping child, so that stop and large writes can be checked without the fake.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "asr/asr_harness.hpp"
#include "asr/asr_state.hpp"
#include "asr/commands.hpp"
#include "asr/line_protocol.hpp"
#include "asr/sidecar_process.hpp"
#include "platform/fatal.hpp"

// Passed to posix_spawnp so that the child gets the test's own environment.
extern char** environ;

namespace corvella_lib::asr {
namespace {

using namespace testing;
using nlohmann::json;

const std::string kListLine = "{\"cmd\":\"list_devices\"}\n";
const std::string kShutdownLine = "{\"cmd\":\"shutdown\"}\n";
// The payload expected once the fake's device list is wrapped under "raw" with its keys sorted.
const std::string kDevicesEvent = R"({"raw":{"devices":[{"index":0,"name":"Fake Microphone"}],"type":"devices"}})";

// Signal 0 only probes whether the pid exists. An unreaped zombie still passes that probe, so
// ESRCH shows that the child was waited for.
bool reaped(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// The fake sidecar laid out as the program expects it, found through the
// application's resource folder, with a virtual environment whose python is
// the system's. The program runs in a separate working folder.
class SidecarBridge : public ::testing::Test {
 protected:
  // Declared first so it is destroyed last, after state and app have let go of anything inside it.
  TempDir tmp;
  EventApp app;
  AsrState state;
  fs::path app_dir;
  fs::path script_dir;
  fs::path work;
  fs::path record;
  fs::path saved_cwd;
  // Counts configurations, so each one gets its own log file name.
  int records = 0;

  void SetUp() override {
    app_dir = tmp.path() / "app";
    script_dir = app_dir / "sidecars/asr";
    // The .venv/bin folder is where the interpreter search looks beside the script.
    fs::create_directories(script_dir / ".venv/bin");
    fs::copy_file(fs::path(CORVELLA_SOURCE_DIR) / "tests/fixtures/fake_sidecar.py", script_dir / "asr_sidecar.py");
    // The virtual-environment interpreter is a link to the system's python3, so a found .venv
    // still runs.
    fs::create_symlink("/usr/bin/python3", script_dir / ".venv/bin/python");
    work = tmp.path() / "work/deep";
    // models/m1 gives StartLines an existing relative model folder.
    fs::create_directories(work / "models/m1");
    saved_cwd = fs::current_path();
    // The process's working folder moves into the tree, which sets both how relative model paths
    // resolve and where the spawned sidecar runs.
    fs::current_path(work);
    app.backend->resource_directory = app_dir;
    // Writes a configuration before any test starts a sidecar, so that the first one already has a
    // record file.
    configure(json::object());
  }

  void TearDown() override {
    // Stops any sidecar the test left running, so no child outlives its fixture.
    asr_stop(state);
    EXPECT_FALSE(state.process.has_value());
    // Both readers of every sidecar end with their pipes and let go of the application.
    EXPECT_TRUE(wait_until([&] { return app.app.use_count() == 1; })) << "a reader thread did not end";
    // Restored before tmp is removed, so the process is not left inside a deleted folder.
    fs::current_path(saved_cwd);
  }

  // The next sidecar started reads this configuration and records into a
  // file of its own.
  void configure(json config) {
    // The first call, from SetUp, uses record-1.log, and each later call gets the next number.
    // Lines from an older sidecar therefore never mix with those of the newer one.
    record = tmp.path() / ("record-" + std::to_string(++records) + ".log");
    config["record"] = record.string();
    // The record path is added to whatever the test passed before the file is written.
    write_file(script_dir / "fake_sidecar.json", config.dump());
  }

  std::string recorded() const { return read_file(record); }

  ::testing::AssertionResult recorded_becomes(const std::string& expected) const {
    // Passes only on an exact match of the whole log, so extra or reordered lines fail too.
    if (wait_until([&] { return recorded() == expected; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "recorded: " << ::testing::PrintToString(recorded())
                                         << "\nexpected: " << ::testing::PrintToString(expected);
  }

  ::testing::AssertionResult event_arrives(const std::string& payload) const {
    // Looks for the payload anywhere among the deliveries so far, whatever its position.
    auto seen = [&] {
      for (const auto& p : app.payloads()) {
        if (p == payload) return true;
      }
      return false;
    };
    if (wait_until(seen)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no event " << payload << "; got "
                                         << ::testing::PrintToString(app.payloads());
  }

  // Waits until every reader of the sidecars so far has seen its pipe end.
  bool readers_ended() const {
    // A count of 1 means only the fixture still holds the application.
    return wait_until([&] { return app.app.use_count() == 1; });
  }
};

TEST_F(SidecarBridge, ListDevicesStartsOneSidecarAndWritesItsLine) {
  ASSERT_TRUE(asr_list_devices(app.app, state));
  EXPECT_TRUE(recorded_becomes(kListLine));
  EXPECT_TRUE(event_arrives(kDevicesEvent));

  ASSERT_TRUE(state.process.has_value());
  const pid_t pid = state.process->child;
  // Two calls give the same stdin pipe as the state holds, so no second sidecar is spawned while
  // one is held.
  auto first = ensure_sidecar_process(app.app, state);
  auto second = ensure_sidecar_process(app.app, state);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.value(), second.value());
  EXPECT_EQ(first.value(), state.process->stdin_pipe);

  ASSERT_TRUE(asr_list_devices(app.app, state));
  EXPECT_TRUE(recorded_becomes(kListLine + kListLine));
  // The second listing reuses the same child.
  EXPECT_EQ(state.process->child, pid);
}

TEST_F(SidecarBridge, StopWritesTheShutdownLineAndLeavesNoChild) {
  // The fake's reading copy survives the kill, so the line can be seen.
  configure({{"detach_reader", true}});
  ASSERT_TRUE(asr_list_devices(app.app, state));
  ASSERT_TRUE(recorded_becomes(kListLine));
  const pid_t pid = state.process->child;

  asr_stop(state);
  EXPECT_FALSE(state.process.has_value());
  EXPECT_TRUE(reaped(pid));
  // asr_stop writes the shutdown line before it ends the child.
  EXPECT_TRUE(recorded_becomes(kListLine + kShutdownLine));

  // A second stop is a no-op, and the record check below shows that nothing more was written.
  asr_stop(state);  // nothing held: nothing written
  EXPECT_FALSE(state.process.has_value());
  EXPECT_TRUE(readers_ended());
  EXPECT_EQ(recorded(), kListLine + kShutdownLine);
}

// The cases show how the model path is sent. Surrounding white space is trimmed, including
// non-ASCII white space. Leading verbatim prefixes are dropped. An existing relative path becomes
// its absolute canonical form, and "./models/../models/m1/" gives the same result as "models/m1".
// A missing path is sent as typed with JSON escaping, and an absent device index is sent as null.
TEST_F(SidecarBridge, StartLines) {
  struct Case {
    std::string model_path;
    std::optional<int32_t> device_index;
    std::string line;
  };
  // Absolute form of the fixture's model folder; work is canonical because tmp is.
  const std::string models = (work / "models/m1").string();
  const std::vector<Case> cases = {
      {"  D:\\m\\small  ", 2, R"({"cmd":"start","device_index":2,"model_path":"D:\\m\\small"})"},
      {"\xE3\x80\x80\tD:\\m\\small\n", std::nullopt,
       R"({"cmd":"start","device_index":null,"model_path":"D:\\m\\small"})"},
      {"\\\\?\\\\\\?\\D:\\missing", -1, R"({"cmd":"start","device_index":-1,"model_path":"D:\\missing"})"},
      {"\\\\?\\\\\\?\\", 0, R"({"cmd":"start","device_index":0,"model_path":""})"},
      {" \\\\?\\ D:\\missing", 0, R"({"cmd":"start","device_index":0,"model_path":" D:\\missing"})"},
      {"models/m1", 3, R"({"cmd":"start","device_index":3,"model_path":")" + models + "\"}"},
      {" ./models/../models/m1/ ", 3, R"({"cmd":"start","device_index":3,"model_path":")" + models + "\"}"},
      {"/no/such/a\"b\tc\xC3\xA9", 1,
       "{\"cmd\":\"start\",\"device_index\":1,\"model_path\":\"/no/such/a\\\"b\\tc\xC3\xA9\"}"},
      // The part before the NUL exists, the whole text does not: sent as typed.
      {"models" + std::string(1, '\0') + "x", 4, R"({"cmd":"start","device_index":4,"model_path":"models\u0000x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model_path);
    // A new configuration per case means each start's line must be the only one in a fresh log.
    configure(json::object());
    auto started = asr_start(app.app, state, c.model_path, c.device_index);
    ASSERT_TRUE(started) << started.error();
    // The sidecar that asr_start launches receives just the start line.
    EXPECT_TRUE(recorded_becomes(c.line + "\n"));
  }
}

TEST_F(SidecarBridge, StartReplacesTheRunningSidecar) {
  ASSERT_TRUE(asr_list_devices(app.app, state));
  const pid_t first = state.process->child;
  configure(json::object());
  ASSERT_TRUE(asr_start(app.app, state, "m", 1));
  EXPECT_TRUE(recorded_becomes(R"({"cmd":"start","device_index":1,"model_path":"m"})"
                               "\n"));
  // The running sidecar is ended and reaped before its replacement takes over.
  EXPECT_TRUE(reaped(first));
  EXPECT_NE(state.process->child, first);
  // The fake replies to start with a status event.
  EXPECT_TRUE(event_arrives(R"({"raw":{"message":"listening","type":"status"}})"));
}

TEST_F(SidecarBridge, SendPassesAnyValueToTheHeldSidecarOnly) {
  // Without a held sidecar, send refuses and does not spawn one.
  auto refused = asr_send(state, json("hello"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ASR process not running");
  EXPECT_FALSE(state.process.has_value());

  ASSERT_TRUE(asr_list_devices(app.app, state));
  ASSERT_TRUE(asr_send(state, json("hello")));
  json object = json::object();
  object["z"] = 1;
  // nlohmann::json keeps object members in key order, so "a" is written before "z".
  object["a"] = json::array({true, nullptr, 1.5});
  ASSERT_TRUE(asr_send(state, object));
  EXPECT_TRUE(recorded_becomes(kListLine + "\"hello\"\n" +
                               R"({"a":[true,null,1.5],"z":1})"
                               "\n"));
}

TEST_F(SidecarBridge, SidecarRunsInTheProgramsWorkingFolderAndItsErrorsArrive) {
  // The fake is set to answer list_devices by reporting its working folder and then writing a line
  // to stderr.
  configure({{"on", {{"list_devices", json::array({{{"cwd", true}}, {{"stderr", "warming up"}}})}}}});
  ASSERT_TRUE(asr_list_devices(app.app, state));
  EXPECT_TRUE(event_arrives(R"({"raw":{"cwd":")" + work.string() + R"(","type":"cwd"}})"));
  EXPECT_TRUE(event_arrives(R"({"raw":{"message":"warming up","type":"error"}})"));
}

TEST_F(SidecarBridge, NoScriptStopsTheRunningSidecarAndWritesNothing) {
  ASSERT_TRUE(asr_list_devices(app.app, state));
  ASSERT_TRUE(recorded_becomes(kListLine));
  const pid_t pid = state.process->child;

  // Without the resource folder, the script search finds nothing from the working folder.
  app.backend->resource_directory.reset();
  configure(json::object());
  // The failed start still stops the held sidecar, and the empty record below shows that nothing
  // was written.
  auto started = asr_start(app.app, state, "m", 0);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Could not find sidecars/asr/asr_sidecar.py");
  EXPECT_FALSE(state.process.has_value());
  EXPECT_TRUE(reaped(pid));
  EXPECT_TRUE(readers_ended());
  EXPECT_EQ(recorded(), "");

  auto listed = asr_list_devices(app.app, state);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Could not find sidecars/asr/asr_sidecar.py");
}

TEST_F(SidecarBridge, InterpreterThatCannotRunIsNamedAndNoOtherIsTried) {
  // A folder at this path is preferred to .venv/bin/python, and spawning it fails with permission
  // denied.
  const fs::path folder_interpreter = script_dir / ".venv/Scripts/python.exe";
  fs::create_directories(folder_interpreter);
  auto listed = asr_list_devices(app.app, state);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(),
            "Failed to start ASR sidecar (\"" + folder_interpreter.string() + "\"): Permission denied (os error 13)");
  EXPECT_FALSE(state.process.has_value());
  EXPECT_EQ(recorded(), "");
}

TEST_F(SidecarBridge, BareInterpreterFromTheSearchPath) {
  // With no .venv the bare "python3" is run from the search path.
  fs::remove_all(script_dir / ".venv");
  ASSERT_TRUE(asr_list_devices(app.app, state));
  EXPECT_TRUE(event_arrives(kDevicesEvent));
  asr_stop(state);

  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  const fs::path empty_bin = tmp.path() / "empty-bin";
  fs::create_directories(empty_bin);
  ::setenv("PATH", empty_bin.c_str(), 1);
  auto listed = asr_list_devices(app.app, state);
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Failed to start ASR sidecar (\"python3\"): No such file or directory (os error 2)");
  EXPECT_FALSE(state.process.has_value());
}

TEST_F(SidecarBridge, ExitedSidecarStaysHeldUntilTheNextStart) {
  // The fake exits as soon as it has answered list_devices.
  configure({{"on", {{"list_devices", json::array({{{"exit", 0}}})}}}});
  ASSERT_TRUE(asr_list_devices(app.app, state));
  ASSERT_TRUE(recorded_becomes(kListLine));
  ASSERT_TRUE(readers_ended());  // the fake has exited

  auto listed = asr_list_devices(app.app, state);
  ASSERT_FALSE(listed);
  // The exited sidecar stays in the state, so writes to its pipe fail with EPIPE instead of
  // starting a new one.
  EXPECT_EQ(listed.error(), "Broken pipe (os error 32)");
  auto sent = asr_send(state, json::object({{"cmd", "ping"}}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Broken pipe (os error 32)");
  ASSERT_TRUE(state.process.has_value());

  configure(json::object());
  // asr_start replaces the dead sidecar as it would a live one.
  auto started = asr_start(app.app, state, "m", 5);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(recorded_becomes(R"({"cmd":"start","device_index":5,"model_path":"m"})"
                               "\n"));
}

TEST_F(SidecarBridge, StopOfAnEndedSidecarEmptiesTheState) {
  // A nonzero exit code makes no difference to stop.
  configure({{"on", {{"list_devices", json::array({{{"exit", 3}}})}}}});
  ASSERT_TRUE(asr_list_devices(app.app, state));
  ASSERT_TRUE(readers_ended());
  const pid_t pid = state.process->child;
  asr_stop(state);
  EXPECT_FALSE(state.process.has_value());
  EXPECT_TRUE(reaped(pid));
}

TEST_F(SidecarBridge, ReaderThatCannotStartIsFatalAndLeavesTheStateEmpty) {
  // The backend refuses to spawn threads, so the reader threads cannot start.
  app.backend->spawn_error = "Resource temporarily unavailable (os error 11)";
  // The failure is thrown as FatalError rather than returned as an error.
  EXPECT_THROW((void)asr_list_devices(app.app, state), corvella::platform::FatalError);
  EXPECT_FALSE(state.process.has_value());
  // The lock was released on the way out.
  ASSERT_TRUE(state.mutex.try_lock());
  state.mutex.unlock();
  // The list line is never written when the readers cannot start.
  EXPECT_EQ(recorded(), "");

  app.backend->spawn_error.reset();
  // Once thread spawning works again, the same state accepts a new sidecar.
  ASSERT_TRUE(asr_list_devices(app.app, state));
  EXPECT_TRUE(event_arrives(kDevicesEvent));
}

// ---- the stop against sidecars that no longer read

pid_t spawn_sleeper() {
  // posix_spawnp looks the program up on PATH. The sixty-second sleep outlasts the test, and -1
  // reports a spawn failure.
  pid_t pid = -1;
  // argv needs char* that can be modified, hence arrays instead of string literals.
  char program[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {program, seconds, nullptr};
  if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

// Stands in for a sidecar's stdin. The test keeps the read end, and SharedStdin holds the write
// end, which closes when the last reference goes.
struct HeldPipe {
  int read_end = -1;
  SharedStdinRef stdin_pipe;

  HeldPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read_end = fds[0];
    stdin_pipe = std::make_shared<SharedStdin>(fds[1]);
  }
  ~HeldPipe() {
    if (read_end >= 0) ::close(read_end);
  }
  // Leaves the pipe without room, as a sidecar that stopped reading would.
  void fill() {
    // The write end is made non-blocking only while filling, so the loop stops at the first
    // refused write instead of blocking.
    const int fd = stdin_pipe->fd();
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // Flags are restored afterwards, so later writes block on the full pipe as they would on a
    // real one.
    const std::string chunk(4096, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::fcntl(fd, F_SETFL, flags);
  }
  // Non-blocking reads let drain return once the pipe is empty, even while a writer still holds
  // the other end.
  std::string drain() {
    ::fcntl(read_end, F_SETFL, ::fcntl(read_end, F_GETFL) | O_NONBLOCK);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(read_end, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
};

// Runs asr_stop against a full pipe. Should it not return in time, the
// reading end is closed so every stuck write fails, and the test ends with a
// failure instead of hanging.
bool stop_returns_in_time(AsrState& state, HeldPipe& pipe) {
  std::atomic<bool> returned{false};
  // asr_stop runs on its own thread so that a hang can be detected instead of stalling the test.
  std::thread stopper([&] {
    asr_stop(state);
    returned = true;
  });
  const bool in_time = wait_until([&] { return returned.load(); });
  if (!in_time) {
    ::close(pipe.read_end);
    pipe.read_end = -1;
  }
  stopper.join();
  return in_time;
}

TEST(AsrStop, WritesTheShutdownLineThenEndsAndReapsTheProcess) {
  AsrState state;
  HeldPipe pipe;
  const pid_t pid = spawn_sleeper();
  ASSERT_GT(pid, 0);
  // The state now holds the child and the pipe together.
  state.process = SidecarProcess{pid, pipe.stdin_pipe};
  // The test drops its own reference, leaving the state as the only holder.
  pipe.stdin_pipe.reset();

  asr_stop(state);
  EXPECT_FALSE(state.process.has_value());
  EXPECT_TRUE(reaped(pid));
  EXPECT_EQ(pipe.drain(), kShutdownLine);  // and then the end: the last reference closed it
  char byte;
  // A zero-byte read means end of file, so the write end was closed when stop released it.
  EXPECT_EQ(::read(pipe.read_end, &byte, 1), 0);
}

// A held sidecar that reads nothing, behind a pipe that is already full.
class AsrStopOnAFullPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pipe is filled before the child exists, so no shutdown line can fit.
    pipe.fill();
    pid = spawn_sleeper();
    ASSERT_GT(pid, 0);
    state.process = SidecarProcess{pid, pipe.stdin_pipe};
  }

  AsrState state;
  HeldPipe pipe;
  pid_t pid = -1;
};

TEST_F(AsrStopOnAFullPipe, GivesUpOnASidecarThatStoppedReading) {
  EXPECT_TRUE(stop_returns_in_time(state, pipe)) << "asr_stop waited for a sidecar that does not read";
  EXPECT_FALSE(state.process.has_value());
  EXPECT_TRUE(reaped(pid));
}

TEST_F(AsrStopOnAFullPipe, GivesUpOnAWriterStuckOnTheSamePipe) {
  // Another command's writer holds the stdin lock, waiting for room.
  std::optional<corvella::platform::Status> stuck_result;
  // The thread's own copy keeps SharedStdin alive while it writes.
  SharedStdinRef writer_ref = pipe.stdin_pipe;
  // This write blocks on the full pipe while holding the stdin lock.
  std::thread writer([&] { stuck_result = write_json_line(*writer_ref, json::object({{"cmd", "list_devices"}})); });
  // Waits until try_lock fails, that is, until the writer holds the lock.
  ASSERT_TRUE(wait_until([&] {
    if (!pipe.stdin_pipe->mutex().try_lock()) return true;
    pipe.stdin_pipe->mutex().unlock();
    return false;
  }));

  EXPECT_TRUE(stop_returns_in_time(state, pipe)) << "asr_stop waited for the stuck writer";
  EXPECT_FALSE(state.process.has_value());
  EXPECT_TRUE(reaped(pid));

  // Once the reading end goes, the stuck writer fails as a dead sidecar would make it.
  if (pipe.read_end >= 0) ::close(pipe.read_end);
  pipe.read_end = -1;
  writer.join();
  ASSERT_TRUE(stuck_result.has_value());
  ASSERT_FALSE(*stuck_result);
  EXPECT_EQ(stuck_result->error(), "Broken pipe (os error 32)");
}

TEST(WriteJsonLine, ALineLargerThanThePipeArrivesWhole) {
  HeldPipe pipe;
  // Larger than a pipe's room, so write_json_line has to keep writing what remains after partial
  // writes while the reader drains.
  const std::string big(300000, 'q');
  std::string received;
  std::thread reader([&] {
    char buffer[1000];  // small reads: the writer sees many partial writes
    ssize_t n;
    while ((n = ::read(pipe.read_end, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
  });
  // The string is dumped as JSON, so its quotes are part of the line.
  ASSERT_TRUE(write_json_line(*pipe.stdin_pipe, json(big)));
  ASSERT_TRUE(write_json_line(*pipe.stdin_pipe, json(7)));
  pipe.stdin_pipe.reset();  // last reference: the pipe closes, the reader sees the end
  reader.join();
  // Both values arrive whole, in order, each followed by a line feed.
  EXPECT_EQ(received, "\"" + big + "\"\n7\n");
}

}  // namespace
}  // namespace corvella_lib::asr

/*
 * Drives the stdout and stderr reader functions through real pipes and checks the events they
 * emit. Each table case gives the bytes a sidecar would write and the payloads expected, in order.
 * A writer thread feeds the pipe and then closes its end, while the reader runs on the test thread
 * until it sees the end of input. Judging by the expectations, stdout lines are parsed as JSON and
 * wrapped under "raw" with their members sorted, or turned into a "Bad ASR JSON" error. Stderr
 * lines become error events as they stand. Lines over kMaxLineBytes become "ASR output line too
 * long".
 */
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "asr/asr_harness.hpp"
#include "asr/reader_threads.hpp"

namespace corvella_lib::asr {
namespace {

using namespace testing;

// Selects which of the two reader functions consumes the pipe.
enum class Stream { Out, Err };

// One table row; name labels the trace and events lists the expected payloads in emission order.
struct ReaderCase {
  const char* name;
  Stream stream;
  std::string input;  // everything the sidecar writes before it exits
  std::vector<std::string> events;
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// The message is spliced verbatim into the expected text, so it must already be JSON-escaped; for
// example, passing "a\\r" expects a message of "a" followed by a carriage return.
std::string error_event(const std::string& message_json_escaped) {
  return R"({"raw":{"message":")" + message_json_escaped + R"(","type":"error"}})";
}

std::vector<ReaderCase> reader_cases() {
  // Used by the "longer than the buffer" case, so one line has to be put together from more than
  // one read.
  const std::string long_value = repeat('x', 20000);
  // A JSON string line of exactly the cap, and one byte more.
  const std::string at_cap = "\"" + repeat('y', kMaxLineBytes - 2) + "\"";
  // Both include their two quotes: at_cap is 1 + (kMaxLineBytes - 2) + 1 = kMaxLineBytes bytes,
  // and over_cap is kMaxLineBytes + 1 bytes.
  const std::string over_cap = "\"" + repeat('z', kMaxLineBytes - 1) + "\"";
  return {
      {"members come out sorted",
       Stream::Out,
       "{\"type\":\"partial\",\"text\":\"hi\"}\n",
       {R"({"raw":{"text":"hi","type":"partial"}})"}},
      {"carriage return and line feed", Stream::Out, "{\"a\":1}\r\n", {R"({"raw":{"a":1}})"}},
      {"blank lines give nothing", Stream::Out, "\n \t \n\r\n\xE3\x80\x80\n7\n", {R"({"raw":7})"}},
      {"plain word", Stream::Out, "hello\n", {error_event("Bad ASR JSON: expected value at line 1 column 1: hello")}},
      {"trailing characters",
       Stream::Out,
       "{} x\n",
       {error_event("Bad ASR JSON: trailing characters at line 1 column 4: {} x")}},
      {"object cut short",
       Stream::Out,
       "{\"key\":\"value123\"\n",
       {error_event(R"(Bad ASR JSON: EOF while parsing an object at line 1 column 17: {\"key\":\"value123\")")}},
      {"JSON white space around", Stream::Out, " \t{\"a\":[1,2]} \t\n", {R"({"raw":{"a":[1,2]}})"}},
      {"no-break space before",
       Stream::Out,
       "\xC2\xA0"
       "1\n",
       {error_event("Bad ASR JSON: expected value at line 1 column 1: \xC2\xA0"
                    "1")}},
      {"scalars", Stream::Out, "42\n\"s\"\nnull\n", {R"({"raw":42})", R"({"raw":"s"})", R"({"raw":null})"}},
      {"last duplicate key wins", Stream::Out, "{\"b\":1,\"a\":2,\"b\":3}\n", {R"({"raw":{"a":2,"b":3}})"}},
      {"longer than the buffer", Stream::Out, "\"" + long_value + "\"\n", {R"({"raw":")" + long_value + R"("})"}},
      {"last line without line feed", Stream::Out, "1\n{\"last\":true}", {R"({"raw":1})", R"({"raw":{"last":true}})"}},
      {"not UTF-8 is read with replacements",
       Stream::Out,
       "\"a\xFF"
       "b\"\n\xC3\n{\"after\":1}\n",
       {"{\"raw\":\"a\xEF\xBF\xBD"
        "b\"}",
        error_event("Bad ASR JSON: expected value at line 1 column 1: \xEF\xBF\xBD"), R"({"raw":{"after":1}})"}},
      {"a line at the cap", Stream::Out, at_cap + "\n", {"{\"raw\":" + at_cap + "}"}},
      // The ending is not part of the line the cap measures.
      {"a line at the cap ending in CR LF",
       Stream::Out,
       at_cap + "\r\n1\n",
       {"{\"raw\":" + at_cap + "}", R"({"raw":1})"}},
      {"a carriage return that is no ending counts",
       Stream::Err,
       repeat('e', kMaxLineBytes) + "\r\r\nafter\n",
       {error_event("ASR output line too long"), error_event("after")}},
      {"a last line at the cap plus a carriage return",
       Stream::Err,
       repeat('e', kMaxLineBytes) + "\r",
       {error_event("ASR output line too long")}},
      {"a line over the cap is skipped to its line feed",
       Stream::Out,
       over_cap + "\n{\"next\":1}\n" + over_cap,
       {error_event("ASR output line too long"), R"({"raw":{"next":1}})", error_event("ASR output line too long")}},

      {"error line", Stream::Err, "boom\n", {error_event("boom")}},
      {"every error line counts, untrimmed",
       Stream::Err,
       "\n \t\nx\r\n",
       {error_event(""), error_event(" \\t"), error_event("x")}},
      {"error line not UTF-8 is read with replacements",
       Stream::Err,
       "a\xFF"
       "b\nnext\n",
       {error_event("a\xEF\xBF\xBD"
                    "b"),
        error_event("next")}},
      {"only one carriage return goes with the line feed", Stream::Err, "a\r\r\n", {error_event("a\\r")}},
      {"carriage return of a last line stays", Stream::Err, "err\r", {error_event("err\\r")}},
      {"error line over the cap",
       Stream::Err,
       repeat('e', kMaxLineBytes + 1) + "\nafter\n",
       {error_event("ASR output line too long"), error_event("after")}},
  };
}

// Each case gets a fresh application, so payloads() shows only that case's events.
TEST(ReaderThreads, EachLineBecomesItsEvent) {
  for (const auto& c : reader_cases()) {
    SCOPED_TRACE(c.name);
    EventApp app;
    int fds[2];
    // The writer needs its own thread because a line longer than the pipe's room blocks until the
    // reader drains it.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // The writer stands in for the sidecar; lines may exceed the pipe's room.
    std::thread writer([&] {
      // write may accept only part of what it is given, so the loop advances past whatever was
      // taken and retries with the rest.
      std::string_view rest = c.input;
      while (!rest.empty()) {
        ssize_t n = ::write(fds[1], rest.data(), rest.size());
        // Stops on an error or a zero write; closing the write end still lets the reader finish.
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(fds[1]);
    });
    // The reader runs synchronously and returns only once its input ends or a read fails.
    if (c.stream == Stream::Out) {
      stdout_reader_thread(app.app, fds[0]);
    } else {
      stderr_reader_thread(app.app, fds[0]);
    }
    // Joined only after the reader has returned, since the writer may sit blocked until the reader
    // empties the pipe.
    writer.join();
    EXPECT_EQ(app.payloads(), c.events);
    // The reader closed its pipe and let go of its handle.
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
    // A count of 1 means the reader released its copy of the application handle when it returned.
    EXPECT_EQ(app.app.use_count(), 1);
  }
}

// A pipe that keeps failing must not keep a reader spinning.
TEST(ReaderThreads, ReadFailuresEndTheReaders) {
  // Provides a folder to open, because reading a directory descriptor fails on every call.
  TempDir tmp;
  for (bool is_stdout : {true, false}) {
    SCOPED_TRACE(is_stdout ? "stdout" : "stderr");
    EventApp app;
    // Reading a folder fails every time without giving input.
    int fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (is_stdout) {
      // The reader must return here rather than retrying forever; the test would hang otherwise.
      stdout_reader_thread(app.app, fd);
    } else {
      stderr_reader_thread(app.app, fd);
    }
    EXPECT_TRUE(app.payloads().empty());
    // The descriptor is closed even when the reader ends on a failure.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  }
}

}  // namespace
}  // namespace corvella_lib::asr

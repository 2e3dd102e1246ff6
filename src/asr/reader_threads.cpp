#include "asr/reader_threads.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "asr/pipe_lines.hpp"
#include "asr/text.hpp"
#include "json/compact_writer.hpp"
#include "json/line_reader.hpp"

namespace corvella_lib::asr {
using corvella::platform::AppHandle;

namespace {

std::string payload_with_raw(std::string_view raw_json) {
  std::string out;
  corvella::json::ObjectWriter writer(out);
  writer.member_raw("raw", raw_json);
  writer.finish();
  return out;
}

std::string error_message_json(std::string_view message) {
  std::string out;
  corvella::json::ObjectWriter writer(out);
  writer.member_string("message", message).member_string("type", "error");
  writer.finish();
  return out;
}

void emit_raw(const AppHandle& app, std::string_view raw_json) {
  // A failed delivery loses this line only.
  (void)app->emit_json(kAsrEvent, payload_with_raw(raw_json));
}

}  // namespace

std::optional<std::string> stdout_message(std::string line) {
  // A line that is not UTF-8 is read with replacement characters rather
  // than ending the stream and losing every later message.
  std::string text = is_valid_utf8(line) ? std::move(line) : lossy_utf8(line);
  if (trim_white_space(text).empty()) return std::nullopt;
  auto parsed = corvella::json::parse_line(text);
  if (parsed) return corvella::json::to_compact(parsed.value());
  return error_message_json(std::string(kBadJsonPrefix) + parsed.error() + ": " + text);
}

std::string stderr_message(std::string_view line) {
  // An error line with a stray byte (a native library's message, a path in
  // another encoding) is still an error the operator must see.
  return error_message_json(is_valid_utf8(line) ? std::string(line) : lossy_utf8(line));
}

std::string too_long_message() { return error_message_json(kLineTooLong); }

void stdout_reader_thread(AppHandle app, int fd) {
  PipeLines lines(fd);
  for (;;) {
    PipeLines::Next next = lines.next();
    if (next.kind == PipeLines::Kind::End || next.kind == PipeLines::Kind::ReadFailed) break;
    if (next.kind == PipeLines::Kind::TooLong) {
      emit_raw(app, too_long_message());
      continue;
    }
    if (auto message = stdout_message(std::move(next.bytes))) emit_raw(app, *message);
  }
}

void stderr_reader_thread(AppHandle app, int fd) {
  PipeLines lines(fd);
  int failures_in_a_row = 0;
  for (;;) {
    PipeLines::Next next = lines.next();
    if (next.kind == PipeLines::Kind::End) break;
    if (next.kind == PipeLines::Kind::ReadFailed) {
      if (++failures_in_a_row >= kStderrReadFailureLimit) break;
      continue;
    }
    failures_in_a_row = 0;
    emit_raw(app, next.kind == PipeLines::Kind::TooLong ? too_long_message() : stderr_message(next.bytes));
  }
}

}  // namespace corvella_lib::asr

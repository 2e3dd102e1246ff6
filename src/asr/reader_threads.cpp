#include "asr/reader_threads.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "asr/text.hpp"
#include "json/compact_writer.hpp"
#include "json/line_reader.hpp"

namespace corvella_lib::asr {
using corvella::platform::AppHandle;

namespace {

// Lines of one pipe through a fixed buffer; a line may span many refills.
class PipeLines {
 public:
  enum class Kind { Line, TooLong, ReadFailed, End };
  struct Next {
    Kind kind;
    std::string bytes;  // for Line: without its line feed and one carriage return before it
  };

  explicit PipeLines(int fd) : fd_(fd) {}
  ~PipeLines() { ::close(fd_); }
  PipeLines(const PipeLines&) = delete;
  PipeLines& operator=(const PipeLines&) = delete;

  Next next() {
    std::string line;
    bool took_any = false;
    bool too_long = false;
    bool ended_by_line_feed = false;
    while (!ended_by_line_feed) {
      if (pos_ == len_) {
        if (eof_) break;
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0) {
          if (errno == EINTR) continue;
          // What was read of this line is consumed with it.
          return {Kind::ReadFailed, {}};
        }
        if (n == 0) {
          eof_ = true;
          break;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
      }
      const char* start = buffer_.data() + pos_;
      const std::size_t available = len_ - pos_;
      const void* lf = std::memchr(start, '\n', available);
      const std::size_t chunk = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available;
      took_any = true;
      if (!too_long) {
        if (line.size() + chunk > kMaxLineBytes) {
          too_long = true;
          std::string().swap(line);
        } else {
          line.append(start, chunk);
        }
      }
      pos_ += chunk;
      if (lf) {
        ++pos_;
        ended_by_line_feed = true;
      }
    }
    if (!took_any) return {Kind::End, {}};
    if (too_long) return {Kind::TooLong, {}};
    if (ended_by_line_feed && !line.empty() && line.back() == '\r') line.pop_back();
    return {Kind::Line, std::move(line)};
  }

 private:
  int fd_;
  std::array<char, kReadBufferSize> buffer_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
};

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

void stdout_reader_thread(AppHandle app, int fd) {
  PipeLines lines(fd);
  for (;;) {
    PipeLines::Next next = lines.next();
    if (next.kind == PipeLines::Kind::End || next.kind == PipeLines::Kind::ReadFailed) break;
    if (next.kind == PipeLines::Kind::TooLong) {
      emit_raw(app, error_message_json(kLineTooLong));
      continue;
    }
    // A line that is not UTF-8 is read with replacement characters rather
    // than ending the stream and losing every later message.
    std::string text = is_valid_utf8(next.bytes) ? std::move(next.bytes) : lossy_utf8(next.bytes);
    if (trim_white_space(text).empty()) continue;
    auto parsed = corvella::json::parse_line(text);
    if (parsed) {
      emit_raw(app, corvella::json::to_compact(parsed.value()));
    } else {
      emit_raw(app, error_message_json(std::string(kBadJsonPrefix) + parsed.error() + ": " + text));
    }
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
    if (next.kind == PipeLines::Kind::TooLong) {
      emit_raw(app, error_message_json(kLineTooLong));
      continue;
    }
    // An error line with a stray byte (a native library's message, a path in
    // another encoding) is still an error the operator must see.
    emit_raw(app, error_message_json(is_valid_utf8(next.bytes) ? next.bytes : lossy_utf8(next.bytes)));
  }
}

}  // namespace corvella_lib::asr

#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "asr/reader_threads.hpp"

namespace corvella_lib::asr {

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
        // The cap counts the line without its ending: a carriage return
        // that turns out to stand before the line feed gets its byte.
        if (line.size() + chunk > kMaxLineBytes + 1) {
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
    if (line.size() > kMaxLineBytes) return {Kind::TooLong, {}};
    return {Kind::Line, std::move(line)};
  }

 private:
  int fd_;
  std::array<char, kReadBufferSize> buffer_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
};

}  // namespace corvella_lib::asr

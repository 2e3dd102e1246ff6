#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace corvella::platform {

#if defined(__cpp_lib_source_location)
using SourcePlace = std::source_location;
#else
// The clang that builds the fuzz targets comes without the builtin that the
// standard library's source_location needs; this is the same for our use.
class SourcePlace {
 public:
  static constexpr SourcePlace current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                       unsigned column = __builtin_COLUMN()) noexcept {
    return SourcePlace(file, line, column);
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  constexpr SourcePlace(const char* file, unsigned line, unsigned column) : file_(file), line_(line), column_(column) {}
  const char* file_;
  unsigned line_;
  unsigned column_;
};
#endif

// An unrecoverable failure. It is reported on standard error where it is
// raised (with the thread and the source place) and then unwinds, so that
// locks held on the way are released; whoever catches it decides how the
// thread or the process ends.
class FatalError : public std::exception {
 public:
  explicit FatalError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Writes "thread '<name>' panicked at <file>:<line>:<column>:" and the
// message to standard error, then throws FatalError.
[[noreturn]] void fatal(std::string message, SourcePlace where = SourcePlace::current());

// Reports the exception being handled (call it from a catch block) on
// standard error as "Corvella: <where> failed: <what>", for a callback that
// must not let it escape and has no one else to tell. Never throws.
void report_caught(const char* where) noexcept;

// The name reported for the calling thread ("main" for the thread that
// called set_main_thread, "<unnamed>" for others unless named).
void set_current_thread_name(std::string name);
std::string current_thread_name();
void set_main_thread();
bool is_main_thread();

}  // namespace corvella::platform

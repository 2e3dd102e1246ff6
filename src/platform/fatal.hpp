#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace corvella::platform {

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
[[noreturn]] void fatal(std::string message, std::source_location where = std::source_location::current());

// The name reported for the calling thread ("main" for the thread that
// called set_main_thread, "<unnamed>" for others unless named).
void set_current_thread_name(std::string name);
std::string current_thread_name();
void set_main_thread();
bool is_main_thread();

}  // namespace corvella::platform

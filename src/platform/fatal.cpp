/*
 * Keeps per-thread names and the main thread's id for error reports, and writes fatal and
 * caught-exception reports to standard error.
 */
#include "platform/fatal.hpp"

#include <cstdio>
#include <thread>

namespace corvella::platform {
namespace {

thread_local std::string t_thread_name;
// A default thread id matches no thread, so is_main_thread is false everywhere until
// set_main_thread runs.
std::thread::id g_main_thread;

}  // namespace

void set_current_thread_name(std::string name) { t_thread_name = std::move(name); }

std::string current_thread_name() {
  if (!t_thread_name.empty()) return t_thread_name;
  if (is_main_thread()) return "main";
  return "<unnamed>";
}

void set_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool is_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void report_caught(const char* where) noexcept {
  try {
    // Rethrows the exception being handled so it can be sorted by type. With no active exception,
    // the language calls std::terminate.
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Corvella: %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "Corvella: %s failed: an exception that is not a std::exception\n", where);
  }
}

void fatal(std::string message, SourcePlace where) {
  std::fprintf(stderr, "\nthread '%s' panicked at %s:%u:%u:\n%s\n", current_thread_name().c_str(), where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()), message.c_str());
  // The report is flushed before the throw so it is written even if nothing catches the exception.
  std::fflush(stderr);
  throw FatalError(std::move(message));
}

}  // namespace corvella::platform

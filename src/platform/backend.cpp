/*
 * Gives Backend its fallback behaviour: a file dialog and an address opener that only answer with
 * errors, and detached threads started through pthreads. It also holds the extension test that
 * file dialog filters use.
 */
#include "platform/backend.hpp"

#include <pthread.h>
#include <cerrno>
#include <cstring>

namespace corvella::platform {
namespace {

void* run_body(void* raw) {
  // The new thread owns the heap copy from here on and frees it when the body returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

}  // namespace

bool filter_matches(const FileDialogFilter& filter, std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // Only the text after the last dot counts: "a.tar.GZ" has the extension "GZ", and a name with no
  // dot has none.
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& wanted : filter.extensions) {
    // "*" is tested before the dot check, so it also matches names that have no extension.
    if (wanted == "*") return true;
    if (dot == std::string_view::npos || wanted.size() != extension.size()) continue;
    bool same = true;
    // The lowering covers only ASCII letters, so other characters must match exactly.
    for (std::size_t i = 0; i < wanted.size() && same; ++i) same = lower(wanted[i]) == lower(extension[i]);
    if (same) return true;
  }
  return false;
}

void Backend::pick_files(FileDialogRequest, std::function<void(FileDialogAnswer)> done) {
  done(Error{"no file dialog on this desktop"});
}

Status Backend::open_uri(const std::string&) { return Error{"no handler for addresses on this desktop"}; }

Status Backend::spawn_detached(std::function<void()> body) {
  // The body goes on the heap because pthread_create passes a single void*. If the thread is not
  // created, nothing else owns the box, so it is deleted here.
  auto* boxed = new std::function<void()>(std::move(body));
  pthread_t thread;
  int rc = pthread_create(&thread, nullptr, &run_body, boxed);
  if (rc != 0) {
    delete boxed;
    // pthread_create returns its error number instead of setting errno, so rc is what gets
    // reported.
    return Error{std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")"};
  }
  pthread_detach(thread);
  return ok_status();
}

}  // namespace corvella::platform

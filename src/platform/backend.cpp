#include "platform/backend.hpp"

#include <pthread.h>
#include <cerrno>
#include <cstring>

namespace corvella::platform {
namespace {

void* run_body(void* raw) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

}  // namespace

Status Backend::spawn_detached(std::function<void()> body) {
  auto* boxed = new std::function<void()>(std::move(body));
  pthread_t thread;
  int rc = pthread_create(&thread, nullptr, &run_body, boxed);
  if (rc != 0) {
    delete boxed;
    return Error{std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")"};
  }
  pthread_detach(thread);
  return ok_status();
}

}  // namespace corvella::platform

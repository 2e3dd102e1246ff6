#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.hpp"
#include "platform/geometry.hpp"
#include "platform/result.hpp"
#include "platform/window.hpp"

namespace corvella::platform {

// Everything that touches the desktop: one implementation per platform
// (gtk/) and an in-memory double (testing/). Nothing above it knows which.
// Every method may be called from any thread; queries are answered on the
// caller's thread (marshalled to the event loop where the toolkit needs it).
class Backend {
 public:
  virtual ~Backend() = default;

  virtual std::shared_ptr<Window> get_window(const std::string& label) = 0;
  virtual Result<std::shared_ptr<Window>> build_window(const WindowAttributes& attributes) = 0;

  virtual Result<std::vector<MonitorRecord>> available_monitors() = 0;
  virtual Result<std::optional<MonitorRecord>> primary_monitor() = 0;

  // Hands one delivery to a web view. Never waits for the main thread:
  // from another thread it is posted, in FIFO order with every other one.
  virtual Status deliver(Delivery delivery) = 0;

  virtual Result<std::filesystem::path> resource_dir() = 0;

  // Starts a detached thread with the platform's default stack; the error
  // is the operating system's.
  virtual Status spawn_detached(std::function<void()> body);
};

}  // namespace corvella::platform

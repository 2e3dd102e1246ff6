#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace corvella::platform::testing {

// Waits for a condition instead of for a fixed time; false when the bound
// ran out first.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace corvella::platform::testing

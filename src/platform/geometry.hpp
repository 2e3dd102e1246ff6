#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvella::platform {

// Device pixels: never divided by a scale factor.
struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// One monitor as the platform enumerates it.
struct MonitorRecord {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  struct {
    PhysicalPosition position;
    PhysicalSize size;
  } work_area;
  double scale_factor = 1.0;
};

}  // namespace corvella::platform

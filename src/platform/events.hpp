#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace corvella::platform {

// Whom a page listener wants to hear from. `Any` hears every emit; a label
// target hears emits to all and emits to that label.
struct EventTarget {
  enum class Kind { Any, App, Label };
  Kind kind = Kind::Any;
  std::string label;

  static EventTarget any() { return {}; }
  static EventTarget for_label(std::string l) { return {Kind::Label, std::move(l)}; }
};

struct Listener {
  uint64_t id = 0;
  std::string event;
  EventTarget target;
  std::string webview_label;  // where the handler lives
};

// One delivery: these listeners of one web view get this payload.
struct Delivery {
  std::string webview_label;
  std::string event;
  std::string payload_json;
  std::vector<uint64_t> listener_ids;
};

// Only letters and digits (Unicode), '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// The listener registry kept natively, so an emit reaches exactly the web
// views whose listeners match.
class EventHub {
 public:
  Result<uint64_t> listen(std::string event, EventTarget target, std::string webview_label);
  void unlisten(const std::string& event, uint64_t id);
  void drop_webview(const std::string& webview_label);

  // Deliveries for an emit to all (target == nullopt) or to a label.
  Result<std::vector<Delivery>> route(std::string_view event, const std::optional<std::string>& target,
                                      const std::string& payload_json) const;

  std::vector<Listener> listeners() const;

 private:
  mutable std::mutex mu_;
  uint64_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

}  // namespace corvella::platform

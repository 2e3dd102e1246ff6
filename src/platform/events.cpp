/*
 * Keeps the registry of page listeners behind one mutex and turns an emit into one delivery per
 * web view. Event names are checked by the same rule on listen and on route. Ids come from a
 * counter that starts at 1, and the registry never hands an id out twice.
 */
#include "platform/events.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corvella::platform {

bool is_valid_event_name(std::string_view name) {
  int32_t i = 0;
  const auto length = static_cast<int32_t>(name.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(name.data(), i, length, c);
    // U8_NEXT yields a negative code point for malformed UTF-8, so such a name is refused. An
    // empty name passes because the loop never runs.
    if (c < 0) return false;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    const auto type = u_charType(c);
    // Any Unicode number or alphabetic character is allowed: "café:é-1" passes, while "a b" fails
    // on the space.
    const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (!numeric && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return false;
  }
  return true;
}

Result<uint64_t> EventHub::listen(std::string event, EventTarget target, std::string webview_label) {
  if (!is_valid_event_name(event)) {
    return Error{"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."};
  }
  std::lock_guard lock(mu_);
  // The counter only grows, so removing a listener never frees its id for reuse.
  const uint64_t id = next_id_++;
  listeners_.push_back({id, std::move(event), std::move(target), std::move(webview_label)});
  return id;
}

void EventHub::unlisten(const std::string& event, uint64_t id) {
  std::lock_guard lock(mu_);
  // Both the id and the event must match. An unknown pair removes nothing and reports nothing.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void EventHub::drop_webview(const std::string& webview_label) {
  std::lock_guard lock(mu_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

Result<std::vector<Delivery>> EventHub::route(std::string_view event, const std::optional<std::string>& target,
                                              const std::string& payload_json) const {
  if (!is_valid_event_name(event)) {
    return Error{"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."};
  }
  std::vector<Delivery> out;
  std::lock_guard lock(mu_);
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    if (target) {
      // A targeted emit reaches Any listeners and label listeners with that exact label. App-kind
      // listeners hear only emits to all, which skip this check.
      const bool hears = l.target.kind == EventTarget::Kind::Any ||
                         (l.target.kind == EventTarget::Kind::Label && l.target.label == *target);
      if (!hears) continue;
    }
    // Deliveries are grouped by web view in order of first match. Listeners 1 (view a), 2 (view b)
    // and 3 (view a) give a:[1,3] and b:[2].
    auto it =
        std::find_if(out.begin(), out.end(), [&](const Delivery& d) { return d.webview_label == l.webview_label; });
    if (it == out.end()) {
      out.push_back({l.webview_label, std::string(event), payload_json, {}});
      it = out.end() - 1;
    }
    it->listener_ids.push_back(l.id);
  }
  return out;
}

std::vector<Listener> EventHub::listeners() const {
  std::lock_guard lock(mu_);
  return listeners_;
}

}  // namespace corvella::platform

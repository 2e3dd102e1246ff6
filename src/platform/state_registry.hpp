#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "platform/fatal.hpp"

namespace corvella::platform {

// Managed states keyed by type. A type names itself for the duplicate
// report through a static `kTypeName` (its full, namespaced name).
class StateRegistry {
 public:
  template <class T>
  void manage(std::unique_ptr<T> value) {
    std::unique_lock lock(mu_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) {
      lock.unlock();
      value.reset();
      fatal(std::string("state for type '") + std::string(T::kTypeName) + "' is already being managed");
    }
    it->second = std::shared_ptr<void>(std::move(value));
  }

  // The registered value, or nullptr. Values live as long as the registry.
  template <class T>
  T* try_get() const {
    std::lock_guard lock(mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mu_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace corvella::platform

/*
 * Builds the rejection text for a command whose managed state was never registered; the header's
 * managed-state look-up returns it.
 */
#include "lib/arguments.hpp"

namespace corvella_lib {

std::string state_not_managed_text(std::string_view key, std::string_view command) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
         "`. Register the state with the application builder's `manage` before any page can call this command.";
}

}  // namespace corvella_lib

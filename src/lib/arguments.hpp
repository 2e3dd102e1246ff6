#pragma once

#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/arguments.hpp"
#include "platform/result.hpp"

namespace corvella_lib {

// The commands' wire arguments are read by the platform's one reader; what
// is the dispatcher's own is the look-up of its managed states.
using corvella::platform::ArgRequest;
using corvella::platform::describe_found;
using corvella::platform::extract_bool_arg;
using corvella::platform::extract_json_arg;
using corvella::platform::extract_optional_i32_arg;
using corvella::platform::extract_string_arg;
using corvella::platform::extract_usize_arg;

template <class T>
using ArgResult = corvella::platform::Result<T>;

// Looks a managed state up by type; missing, it answers with the text that
// tells the developer to register it.
template <class T>
ArgResult<T*> extract_managed_state(const ArgRequest& request);

std::string state_not_managed_text(std::string_view key, std::string_view command);

template <class T>
ArgResult<T*> extract_managed_state(const ArgRequest& request) {
  if (T* state = request.invoke.app ? request.invoke.app->try_state<T>() : nullptr) return state;
  return corvella::platform::Error{state_not_managed_text(request.key, request.command)};
}

}  // namespace corvella_lib

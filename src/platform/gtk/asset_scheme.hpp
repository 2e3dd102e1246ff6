#pragma once

#include <functional>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_backend.hpp"

namespace corvella::platform::gtk {

inline constexpr const char* kScheme = "corvella";

// Serves every request of the context's web views to our scheme from
// `serve`, and makes the scheme a secure, CORS-enabled origin.
void register_asset_scheme(WebKitWebContext* context, std::function<ServedAsset(std::string_view path)> serve);

}  // namespace corvella::platform::gtk

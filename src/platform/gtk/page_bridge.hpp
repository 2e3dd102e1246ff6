#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/events.hpp"
#include "platform/gtk/shell.hpp"

namespace corvella::platform::gtk {

// The page bridge of one window: the script that defines
// window.__CORVELLA__ in its top document, and the message handler that
// turns each of its messages into an invoke of the application and answers
// it. Every message is answered; nothing the page sends is trusted.
ObjectRef<WebKitUserContentManager> bridge_content(const std::shared_ptr<Shell>& shell, const std::string& label);

// Native to page: one event delivery to the listeners named in it.
void deliver_to_page(WebKitWebView* view, const Delivery& delivery);

// Replays a desktop drop to the page as DOM drag events whose dataTransfer
// holds these files, let go at (x, y).
void replay_drop(WebKitWebView* view, const std::vector<std::string>& files, int x, int y);

}  // namespace corvella::platform::gtk

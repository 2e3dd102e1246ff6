/*
 * Lets WebKit automation sessions drive the application's windows. serve_automation allows
 * automation on the context. When a session starts, the shell is marked as automated, the session
 * gets the product name, and its create-web-view signal is hooked. That signal returns the window
 * marked as the automation target, rebuilt when its view is not under automation control. Each
 * callback holds the shell weakly through a ShellRef and does nothing once the shell is gone.
 */
#include "platform/gtk/automation.hpp"

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/windows.hpp"

namespace corvella::platform::gtk {
namespace {

WebKitWebView* automation_view(const std::shared_ptr<Shell>& shell) {
  if (!shell->automation_window) return nullptr;
  // A copy, taken before the window below may be discarded and rebuilt.
  const WindowAttributes attributes = *shell->automation_window;
  WindowEntry* entry = shell->find(attributes.label);
  if (entry && webkit_web_view_is_controlled_by_automation(entry->view.get())) return entry->view.get();
  // A view not under automation control can't be handed over, so it is dropped and built again;
  // per the header, a view built once the session has started is one automation may drive.
  if (entry) discard_window(*shell, attributes.label);
  if (!build_window(shell, attributes)) return nullptr;
  entry = shell->find(attributes.label);
  // Null when no target is marked, the build fails or no entry is found, and the driver then gets
  // no view.
  return entry ? entry->view.get() : nullptr;
}

// The driver asks for a browsing context.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  WebKitWebView* view = nullptr;
  guarded("automation create-web-view", [&] {
    if (auto shell = static_cast<ShellRef*>(data)->shell.lock()) view = automation_view(shell);
  });
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  guarded("automation-started", [&] {
    auto shell = static_cast<ShellRef*>(data)->shell.lock();
    if (!shell) return;
    shell->automation = true;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->config.product_name.c_str());
    // The version reported to the driver is fixed at 0.1.0.
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The connection owns this ShellRef; it keeps only a weak hold on the shell.
    connect_owned(session, "create-web-view", G_CALLBACK(&on_create_web_view),
                  std::make_unique<ShellRef>(ShellRef{shell}));
  });
}

}  // namespace

void serve_automation(WebKitWebContext* context, const std::shared_ptr<Shell>& shell) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  connect_owned(context, "automation-started", G_CALLBACK(&on_automation_started),
                std::make_unique<ShellRef>(ShellRef{shell}));
}

}  // namespace corvella::platform::gtk

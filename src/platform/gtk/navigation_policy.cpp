/*
 * Keeps each web view on application-origin pages. The decide-policy handler lets through only
 * fresh navigations to the application origin and refuses everything else. A user-followed link
 * outside that origin goes to the desktop handler when the app's permissions allow its URL. The
 * load-changed handler stores each committed URI on the view, so a plain load of the page already
 * shown is treated as a reload.
 */
#include "platform/gtk/navigation_policy.hpp"

#include <string>

#include "platform/access.hpp"
#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/toolkit.hpp"

namespace corvella::platform::gtk {
namespace {

constexpr const char* kShownUri = "corvella-shown-uri";

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Response decisions get the default handling; FALSE leaves them to WebKit.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  bool decided = false;
  guarded("navigation policy", [&] {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = raw ? raw : "";
    const auto kind = webkit_navigation_action_get_navigation_type(action);
    const bool own = origin_of(target) == kApplicationOrigin;
    // history.go(0) and the like come as a plain load of the page shown.
    const auto* shown = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kShownUri));
    const bool reload = kind == WEBKIT_NAVIGATION_TYPE_RELOAD || kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD ||
                        (shown && target == shown);
    // New-window requests fail this test even for own pages, so they never open a view, though an
    // allowed outside link from one still reaches the desktop.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own && !reload) {
      webkit_policy_decision_use(decision);
      decided = true;
      return;
    }
    webkit_policy_decision_ignore(decision);
    decided = true;
    if (own || !webkit_navigation_action_is_user_gesture(action)) return;
    auto shell = static_cast<ShellRef*>(data)->shell.lock();
    auto app = shell ? shell->app.lock() : nullptr;
    const PermissionSet* permissions = app ? app->permissions() : nullptr;
    if (permissions && permissions->allows_url(target)) (void)show_uri(target);
  });
  if (!decided) webkit_policy_decision_ignore(decision);  // the step failed before deciding
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // Kept as a copy that the view frees, replaced on every commit.
  g_object_set_data_full(G_OBJECT(view), kShownUri, g_strdup(webkit_web_view_get_uri(view)), g_free);
}

}  // namespace

void keep_to_our_pages(WebKitWebView* view, const std::shared_ptr<Shell>& shell) {
  connect_owned(view, "decide-policy", G_CALLBACK(&on_decide_policy), std::make_unique<ShellRef>(ShellRef{shell}));
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), nullptr);
}

}  // namespace corvella::platform::gtk

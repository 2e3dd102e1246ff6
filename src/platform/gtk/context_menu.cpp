/*
 * Trims each web view's context menu down to editing, clipboard, input-method and spelling
 * entries. on_context_menu gathers every separator and every item whose stock action is not listed
 * in keeps_the_page, removes them once the walk is done, and suppresses the menu when nothing
 * remains.
 */
#include "platform/gtk/context_menu.hpp"

#include <vector>

#include "platform/gtk/callback_guard.hpp"

namespace corvella::platform::gtk {
namespace {

// Any action not listed here, such as reload, back or open link, reaches the default case and is
// dropped.
bool keeps_the_page(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Starts as TRUE, so no menu shows if the step throws part way.
  gboolean suppress = TRUE;
  guarded("context menu", [&] {
    // Items are gathered first, because removing them during the walk would change the list that
    // `it` is stepping through.
    std::vector<WebKitContextMenuItem*> drop;
    for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(it->data);
      if (webkit_context_menu_item_is_separator(item) ||
          !keeps_the_page(webkit_context_menu_item_get_stock_action(item))) {
        drop.push_back(item);
      }
    }
    for (auto* item : drop) webkit_context_menu_remove(menu, item);
    // Returning TRUE from "context-menu" stops the menu from showing, which here happens only when
    // the menu is empty.
    suppress = webkit_context_menu_get_n_items(menu) == 0;
  });
  return suppress;
}

}  // namespace

void trim_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
}

}  // namespace corvella::platform::gtk

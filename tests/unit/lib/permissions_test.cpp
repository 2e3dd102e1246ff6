/*
 * Checks the permission set built from the application context with an empty asset set. It checks
 * which commands each window label may call, how page origin is checked, and which URLs are in
 * scope. The last test puts the same set on a real AppBuilder and sends invokes through
 * handle_invoke. A refused command must reach no handler and must answer a fixed error text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lib/context.hpp"
#include "platform/app.hpp"
#include "platform/testing/fake_backend.hpp"
#include "platform/testing/invoke_probe.hpp"

namespace corvella_lib {
namespace {

using corvella::platform::AppBuilder;
using corvella::platform::Caller;
using corvella::platform::Invoke;
using corvella::platform::Json;
using corvella::platform::kApplicationOrigin;
using corvella::platform::testing::FakeBackend;
using corvella::platform::testing::InvokeProbe;

// Built once per process from an empty asset set. It returns a reference into that static context,
// so it stays valid for every test.
const PermissionSet& builtin_set() {
  static const BuiltinConfig context = build_application_context(AssetSet{});
  return *context.permissions;
}

// A caller whose window and web view labels are both the given label, at the application's own
// origin.
Caller local(const std::string& label) { return Caller{label, label, std::string(kApplicationOrigin)}; }

// Every command the two windows are granted, by area.
std::set<std::string> granted_keys() {
  // Each area name is joined to each of its commands as "area:command", which is the key form
  // allowed_commands uses.
  const std::vector<std::pair<std::string, std::vector<std::string>>> areas = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "theme",
        "title",
        "close",
        "create",
        "set_always_on_top",
        "set_decorations",
        "set_focus",
        "set_fullscreen",
        "set_position",
        "set_size",
        "show"}},
      {"dialog", {"message", "open", "save"}},
      {"fs",
       {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"shell", {"open"}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
        "set", "values"}},
  };
  std::set<std::string> keys;
  for (const auto& [area, commands] : areas) {
    for (const auto& c : commands) keys.insert(area + ":" + c);
  }
  return keys;
}

TEST(WindowPermissionSet, GrantsExactlyTheListedCommandsToBothWindowsAndNoOtherLabel) {
  const auto expected = granted_keys();
  // The count guards the list itself, so an entry lost or doubled in granted_keys fails here and
  // not silently.
  ASSERT_EQ(expected.size(), 128u);
  const auto& set = builtin_set();
  std::set<std::string> held;
  // Only the keys are compared, and the set must hold exactly these. It must also have no denied
  // commands and no app-wide permission.
  for (const auto& [key, grants] : set.allowed_commands) held.insert(key);
  EXPECT_EQ(held, expected);
  EXPECT_TRUE(set.denied_commands.empty());
  EXPECT_FALSE(set.app_permission);

  for (const auto& key : expected) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(set.allows_command(key, local("main")));
    EXPECT_TRUE(set.allows_command(key, local("prompter")));
    // Label matching is case-sensitive: "Main" is refused even though "main" is allowed.
    EXPECT_FALSE(set.allows_command(key, local("Main")));
    EXPECT_FALSE(set.allows_command(key, local("x")));
  }
}

TEST(WindowPermissionSet, DecidesByLabelCommandAndOrigin) {
  struct Case {
    std::string key;
    bool main, prompter, upper_main, other;
  };
  // Commands outside the granted list are refused for every label. These include the fs write and
  // remove commands, shell execute and spawn, and an unknown area.
  const std::vector<Case> cases = {
      {"event:listen", true, true, false, false},         {"event:unlisten", true, true, false, false},
      {"event:emit", true, true, false, false},           {"dialog:open", true, true, false, false},
      {"fs:read_file", true, true, false, false},         {"fs:read_text_file", true, true, false, false},
      {"window:hide", false, false, false, false},        {"window:minimize", false, false, false, false},
      {"window:set_title", false, false, false, false},   {"fs:write_file", false, false, false, false},
      {"fs:write_text_file", false, false, false, false}, {"fs:remove", false, false, false, false},
      {"fs:rename", false, false, false, false},          {"fs:copy_file", false, false, false, false},
      {"fs:truncate", false, false, false, false},        {"shell:execute", false, false, false, false},
      {"shell:spawn", false, false, false, false},        {"nothing:at_all", false, false, false, false},
  };
  const auto& set = builtin_set();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(set.allows_command(c.key, local("main")), c.main);
    EXPECT_EQ(set.allows_command(c.key, local("prompter")), c.prompter);
    EXPECT_EQ(set.allows_command(c.key, local("Main")), c.upper_main);
    EXPECT_EQ(set.allows_command(c.key, local("x")), c.other);
  }

  // The program's own commands: any window of ours, no page of another origin.
  for (const char* label : {"main", "prompter", "Main", "x"}) {
    EXPECT_TRUE(set.allows_own_command(local(label))) << label;
  }
  // Origins that only resemble the application's are refused, as is an empty origin. The first has
  // a suffix after "localhost" and the second a different case with a trailing digit. A foreign
  // origin also loses listed commands that the "main" label otherwise holds.
  for (const char* origin : {"https://example.com", "http://localhost:1420", "file://", "", "corvella://localhost.evil",
                             "corvella://Localhost2"}) {
    SCOPED_TRACE(origin);
    const Caller foreign{"main", "main", origin};
    EXPECT_FALSE(set.allows_own_command(foreign));
    EXPECT_FALSE(set.allows_command("event:listen", foreign));
    EXPECT_FALSE(set.allows_command("fs:read_file", foreign));
  }
}

TEST(WindowPermissionSet, UrlScopeAllowsMailTelephoneAndWebAddressesOnly) {
  const auto& set = builtin_set();
  // Allowed: mailto and tel with any rest, even empty, and http or https followed by "//". Other
  // schemes are refused, as are an upper-case scheme, a single slash, a leading space and the
  // application's own scheme.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"mailto:someone@example.com", true},
      {"mailto:", true},
      {"tel:+441234567", true},
      {"https://example.com/a/b?c#d", true},
      {"http://example.com", true},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},  // case-sensitive, as the patterns are written
      {"https:/example.com", false},
      {" https://example.com", false},
      {"corvella://localhost/index.html", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(set.allows_url(url), allowed) << url;
}

// Through the command channel: a refused invoke runs nothing and says it was
// not allowed, which is not the text of a missing command.
TEST(WindowPermissionSet, RefusedInvokeRunsNothingAndSaysSo) {
  // The plugin handler records "window:" plus the command and the invoke handler records the bare
  // command. One entry in ran therefore means exactly one handler ran.
  auto backend = std::make_shared<FakeBackend>();
  std::vector<std::string> ran;
  AppBuilder builder;
  builder.plugin({"window", [&](const std::string& command, Invoke& invoke) {
                    ran.push_back("window:" + command);
                    invoke.responder->resolve_json("null");
                    return true;
                  }});
  builder.invoke_handler([&](Invoke&& invoke) {
    ran.push_back(invoke.command);
    invoke.responder->resolve_json("null");
    return true;
  });
  // The permissions come from a freshly built context instead of builtin_set, which yields the
  // same grants as the tests above.
  builder.permissions(build_application_context(AssetSet{}).permissions);
  auto app = builder.build(backend);

  struct Case {
    std::string command, label, origin;
    bool ok;
    std::string error;
  };
  const std::string ours(kApplicationOrigin);
  // A label refusal names the permission "window:allow-" plus the command with underscores turned
  // into hyphens, so set_title gives allow-set-title. An origin refusal names the page instead,
  // and an empty origin is shown as "(none)". Own commands such as get_sync_state pass for any
  // label at the application's origin.
  const std::vector<Case> cases = {
      {"plugin:window|show", "prompter", ours, true, ""},
      {"plugin:window|hide", "main", ours, false,
       "window:hide not allowed on window \"main\". Permissions associated with this command: window:allow-hide"},
      {"plugin:window|set_title", "prompter", ours, false,
       "window:set_title not allowed on window \"prompter\". Permissions associated with this command: "
       "window:allow-set-title"},
      {"plugin:window|show", "Main", ours, false,
       "window:show not allowed on window \"Main\". Permissions associated with this command: window:allow-show"},
      {"get_sync_state", "x", ours, true, ""},
      {"plugin:window|show", "main", "https://example.com", false,
       "window:show not allowed: the page at https://example.com is not served by the application"},
      {"get_sync_state", "main", "https://example.com", false,
       "Command get_sync_state not allowed: the page at https://example.com is not served by the application"},
      {"get_sync_state", "main", "", false,
       "Command get_sync_state not allowed: the page at (none) is not served by the application"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.label + " at " + c.origin);
    ran.clear();
    InvokeProbe probe;
    app->handle_invoke(probe.make(app, c.command, Json::object(), c.label, c.origin));
    // A refused invoke is still answered, synchronously, before handle_invoke returns.
    ASSERT_TRUE(probe.answer());
    EXPECT_EQ(probe.answer()->ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(ran.size(), 1u);
    } else {
      EXPECT_TRUE(ran.empty());
      // The error is compared as a JSON-encoded string, which is how the rejection carries it.
      EXPECT_EQ(probe.answer()->json, Json(c.error).dump());
    }
  }
}

}  // namespace
}  // namespace corvella_lib

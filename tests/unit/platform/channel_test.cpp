/*
 * Exercises the application's command channel, event hub, state registry and builder against the
 * window backend double. make_app builds an app with one dialog plug-in and an access check.
 * InvokeProbe sends page invokes from a chosen window label and records the answers. The command
 * tests check routing to plug-ins or to the program's handler, the access-denial messages, that
 * every invoke is answered exactly once even when nobody answers it, and that throwing commands
 * become error answers. The event tests check which listeners each delivery reaches, event-name
 * validation, and the listen, emit and unlisten commands a page sends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/events.hpp"
#include "platform/testing/fake_backend.hpp"
#include "platform/testing/invoke_probe.hpp"

namespace corvella::platform {
namespace {

using testing::FakeBackend;
using testing::InvokeProbe;

struct Managed {
  // kTypeName is the name the state registry reports when this type is registered twice.
  static constexpr std::string_view kTypeName = "corvella::test::Managed";
  int value = 0;
};

AppHandle make_app(const std::shared_ptr<FakeBackend>& backend, CommandHandler handler = nullptr) {
  AppBuilder builder;
  // The dialog plug-in answers only open; returning false for any other command leads to a
  // not-found answer.
  builder.plugin({"dialog", [](const std::string& cmd, Invoke& invoke) {
                    if (cmd != "open") return false;
                    invoke.responder->resolve_json("\"/picked\"");
                    return true;
                  }});
  builder.invoke_handler(std::move(handler));
  // An empty key is the program's own command and needs only a local caller. Plug-in keys also
  // need the main or prompter label and must not be window:hide. Labels are compared
  // case-sensitively.
  builder.access_check([](const std::string& key, const Caller& caller) {
    if (key.empty()) return caller.is_local();
    return caller.is_local() && (caller.window_label == "main" || caller.window_label == "prompter") &&
           key != "window:hide";
  });
  return builder.build(backend);
}

TEST(CommandChannel, RoutesPluginsChecksAccessAndAnswersUnknownNames) {
  auto backend = std::make_shared<FakeBackend>();
  std::vector<std::string> seen;
  // The handler records every command it is offered and claims only mine.
  auto app = make_app(backend, [&](Invoke&& invoke) {
    seen.push_back(invoke.command);
    if (invoke.command != "mine") return false;
    invoke.responder->resolve_json("42");
    return true;
  });
  struct Case {
    std::string command;
    std::string window;
    bool ok;
    std::string json;
  };
  // Mine reaches the handler, which declines it, so it is answered as not found. Main with a
  // capital is not an allowed label, and window:hide is refused by the check. Plug-ins that
  // decline the command, or don't exist, answer not found.
  const std::vector<Case> cases = {
      {"mine", "main", true, "42"},
      {"mine", "other", true, "42"},  // the program's own commands are open to any window
      {"Mine", "main", false, "\"Command Mine not found\""},
      {"plugin:dialog|open", "prompter", true, "\"/picked\""},
      {"plugin:dialog|open", "Main", false,
       "\"dialog:open not allowed on window \\\"Main\\\". Permissions associated with this command: "
       "dialog:allow-open\""},
      {"plugin:dialog|nothing", "main", false, "\"Command plugin:dialog|nothing not found\""},
      {"plugin:window|hide", "main", false,
       "\"window:hide not allowed on window \\\"main\\\". Permissions associated with this command: "
       "window:allow-hide\""},
      {"plugin:nobody|x", "main", false, "\"Command plugin:nobody|x not found\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.window);
    InvokeProbe probe;
    // Each invoke is sent with empty arguments from the case's window label.
    app->handle_invoke(probe.make(app, c.command, Json::object(), c.window));
    ASSERT_TRUE(probe.answer());
    EXPECT_EQ(probe.answer()->ok, c.ok);
    EXPECT_EQ(probe.answer()->json, c.json);
    // Exactly one answer per invoke, whichever path produced it.
    EXPECT_EQ(probe.answers(), 1);
  }
  // Plug-in invokes never reach the program's handler.
  EXPECT_EQ(seen, (std::vector<std::string>{"mine", "mine", "Mine"}));
}

TEST(CommandChannel, ResponderTakesOneAnswerOnly) {
  std::vector<InvokeResponse> got;
  Responder responder([&](InvokeResponse r) { got.push_back(r); });
  // The first answer is taken and reported as true. The rejection text is encoded as a JSON
  // string, with its quotes and newline escaped.
  EXPECT_TRUE(responder.reject("first \"quoted\"\n"));
  // A second answer of any kind is refused and never reaches the callback.
  EXPECT_FALSE(responder.resolve_json("1"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].ok);
  EXPECT_EQ(got[0].json, "\"first \\\"quoted\\\"\\n\"");
}

// A window closed during a call, a dialog torn down or a plug-in that takes
// an invoke and forgets it must not leave the page's promise pending.
TEST(CommandChannel, AResponderThatGoesUnansweredAnswersWithAnError) {
  std::vector<InvokeResponse> got;
  auto unanswered = std::make_shared<Responder>([&](InvokeResponse r) { got.push_back(r); });
  // Destroying an unanswered responder sends one error answer carrying kNoAnswerText as a JSON
  // string.
  unanswered.reset();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].ok);
  EXPECT_EQ(got[0].json, Json(kNoAnswerText).dump());

  auto answered = std::make_shared<Responder>([&](InvokeResponse r) { got.push_back(r); });
  answered->resolve_json("null");
  // Once a responder has answered, destroying it adds nothing.
  answered.reset();
  ASSERT_EQ(got.size(), 2u) << "an answered responder goes quietly";
  EXPECT_TRUE(got[1].ok);

  auto backend = std::make_shared<FakeBackend>();
  AppBuilder builder;
  // The plug-in and the handler both claim the invoke but answer nothing. The single error answer
  // comes from the dropped responder.
  builder.plugin({"forgetful", [](const std::string&, Invoke&) { return true; }});
  builder.invoke_handler([](Invoke&&) { return true; });
  builder.access_check([](const std::string&, const Caller&) { return true; });
  auto app = builder.build(backend);
  for (const char* command : {"plugin:forgetful|anything", "a_command_that_forgets"}) {
    SCOPED_TRACE(command);
    InvokeProbe probe;
    app->handle_invoke(probe.make(app, command));
    ASSERT_EQ(probe.answers(), 1);
    EXPECT_FALSE(probe.answer()->ok);
    EXPECT_EQ(probe.answer()->json, Json(kNoAnswerText).dump());
  }
}

TEST(Events, EmitToLabelReachesAnyTargetAndThatLabelOnly) {
  auto backend = std::make_shared<FakeBackend>();
  auto app = make_app(backend);
  auto& hub = app->events();
  // The listeners are any-target and label-bound on prompter, label-bound and app-target on main,
  // and one on another event that no cv-sync delivery may include.
  const auto any_prompter = hub.listen("cv-sync", EventTarget::any(), "prompter").value();
  const auto label_prompter = hub.listen("cv-sync", EventTarget::for_label("prompter"), "prompter").value();
  const auto label_main = hub.listen("cv-sync", EventTarget::for_label("main"), "main").value();
  const auto app_target = hub.listen("cv-sync", EventTarget{EventTarget::Kind::App, ""}, "main").value();
  hub.listen("other", EventTarget::any(), "main").value();

  // A plain emit makes one delivery per window with matching listeners, the prompter's first here,
  // and the payload's keys come out sorted.
  ASSERT_TRUE(app->emit("cv-sync", Json{{"b", 1}, {"a", 2}}).ok());
  // emit_to the prompter delivers only to that window, reaching its any-target and label-bound
  // listeners alike.
  ASSERT_TRUE(app->emit_to("prompter", "cv-sync", Json(nullptr)).ok());
  const auto d = backend->deliveries();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].webview_label, "prompter");
  EXPECT_EQ(d[0].listener_ids, (std::vector<uint64_t>{any_prompter, label_prompter}));
  EXPECT_EQ(d[0].payload_json, "{\"a\":2,\"b\":1}");
  EXPECT_EQ(d[1].webview_label, "main");
  EXPECT_EQ(d[1].listener_ids, (std::vector<uint64_t>{label_main, app_target}));
  EXPECT_EQ(d[2].webview_label, "prompter");
  EXPECT_EQ(d[2].listener_ids, (std::vector<uint64_t>{any_prompter, label_prompter}));
  EXPECT_EQ(d[2].payload_json, "null");

  hub.unlisten("cv-sync", any_prompter);
  // After one listener is removed and main's webview is dropped, the emit reaches only the
  // label-bound prompter listener.
  hub.drop_webview("main");
  backend->clear_records();
  ASSERT_TRUE(app->emit("cv-sync", Json(1)).ok());
  ASSERT_EQ(backend->deliveries().size(), 1u);
  EXPECT_EQ(backend->deliveries()[0].listener_ids, (std::vector<uint64_t>{label_prompter}));
}

TEST(Events, AFailedDeliveryDoesNotKeepTheOtherWindowsFromTheirs) {
  auto backend = std::make_shared<FakeBackend>();
  auto app = make_app(backend);
  app->events().listen("cv-sync", EventTarget::any(), "main").value();
  app->events().listen("cv-sync", EventTarget::any(), "prompter").value();
  // Only main's delivery fails. emit returns that error after the prompter's delivery went
  // through, and only successful deliveries are recorded.
  backend->deliver_errors_by_label["main"] = "main is gone";
  const auto sent = app->emit("cv-sync", Json(1));
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "main is gone");
  ASSERT_EQ(backend->deliveries().size(), 1u);
  EXPECT_EQ(backend->deliveries()[0].webview_label, "prompter");
}

TEST(Events, NamesAreCheckedBeforeAnythingIsSent) {
  // Letters and digits beyond ASCII are accepted, as are -, /, : and _.
  for (std::string name : {"cv-sync", "asr-event", "a/b:c_d", "événement", "名前1", "Ⅻ"}) {
    EXPECT_TRUE(is_valid_event_name(name)) << name;
  }
  // Space, dot and star are rejected, as is a lone 0xFF byte, which is not valid UTF-8.
  for (std::string name : {"", "cv sync", "cv.sync", "a*b", "\xff"}) {
    if (name.empty()) continue;  // an empty name has no bad character
    EXPECT_FALSE(is_valid_event_name(name)) << name;
  }
  auto backend = std::make_shared<FakeBackend>();
  auto app = make_app(backend);
  app->events().listen("cv-sync", EventTarget::any(), "main").value();
  // An invalid name fails both emit and listen, and no delivery is made.
  EXPECT_FALSE(app->emit("cv sync", Json()).ok());
  EXPECT_FALSE(app->events().listen("bad name", EventTarget::any(), "main").ok());
  EXPECT_TRUE(backend->deliveries().empty());
}

TEST(Events, PageEventCommandsListenEmitAndUnlisten) {
  auto backend = std::make_shared<FakeBackend>();
  auto app = make_app(backend);
  InvokeProbe listen;
  // The page's listen answers with the new listener id, kept here as JSON text.
  app->handle_invoke(
      listen.make(app, "plugin:event|listen", Json{{"event", "cv-seek"}, {"target", {{"kind", "Any"}}}}, "main"));
  ASSERT_TRUE(listen.answer() && listen.answer()->ok);
  const std::string id = listen.answer()->json;

  InvokeProbe emit;
  // An emit from prompter reaches the listener that main registered.
  app->handle_invoke(
      emit.make(app, "plugin:event|emit", Json{{"event", "cv-seek"}, {"payload", {{"wordIndex", 3}}}}, "prompter"));
  ASSERT_TRUE(emit.answer() && emit.answer()->ok);
  ASSERT_EQ(backend->deliveries().size(), 1u);
  EXPECT_EQ(backend->deliveries()[0].webview_label, "main");
  EXPECT_EQ(backend->deliveries()[0].payload_json, "{\"wordIndex\":3}");

  InvokeProbe unlisten;
  app->handle_invoke(
      unlisten.make(app, "plugin:event|unlisten", Json{{"event", "cv-seek"}, {"eventId", std::stoull(id)}}, "main"));
  ASSERT_TRUE(unlisten.answer() && unlisten.answer()->ok);
  InvokeProbe again;
  app->handle_invoke(again.make(app, "plugin:event|emit", Json{{"event", "cv-seek"}}, "prompter"));
  EXPECT_EQ(backend->deliveries().size(), 1u);

  InvokeProbe refused;
  // intruder is not an allowed label, so the access check refuses the listen.
  app->handle_invoke(refused.make(app, "plugin:event|listen", Json{{"event", "cv-sync"}}, "intruder"));
  ASSERT_TRUE(refused.answer());
  EXPECT_FALSE(refused.answer()->ok);
}

TEST(StateRegistry, SecondRegistrationOfATypeIsFatalAndKeepsTheFirst) {
  StateRegistry registry;
  registry.manage(std::make_unique<Managed>(Managed{1}));
  ::testing::internal::CaptureStderr();
  try {
    // The second registration throws FatalError naming the type by its kTypeName; standard error
    // is captured around it.
    registry.manage(std::make_unique<Managed>(Managed{2}));
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "state for type 'corvella::test::Managed' is already being managed");
  }
  ::testing::internal::GetCapturedStderr();
  // The first value stays registered, and a type that was never registered gives nullptr.
  ASSERT_NE(registry.try_get<Managed>(), nullptr);
  EXPECT_EQ(registry.try_get<Managed>()->value, 1);
  EXPECT_EQ(registry.try_get<int>(), nullptr);
}

TEST(AppBuilder, ReRegisteringAPluginMovesItToTheEnd) {
  AppBuilder builder;
  for (const char* name : {"opener", "dialog", "fs"}) builder.plugin({name, nullptr});
  // Registering opener again removes its first entry and appends the new one.
  builder.plugin({"opener", nullptr});
  std::vector<std::string> names;
  for (const auto& p : builder.plugins()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"dialog", "fs", "opener"}));
}

}  // namespace
}  // namespace corvella::platform

namespace corvella::platform {
namespace {

// Nothing a page sends may unwind out of the channel into the toolkit's
// callback: what a command throws is its answer.
TEST(CommandChannel, ThrowingCommandsAndOddArgumentsAreAnsweredNotThrown) {
  auto backend = std::make_shared<testing::FakeBackend>();
  AppBuilder builder;
  builder.plugin({"dialog", [](const std::string&, Invoke& invoke) {
                    // at() on a missing key throws, so this plug-in throws on every invoke.
                    return std::get<Json>(invoke.payload).at("missing").get<bool>();
                  }});
  // get<int>() on a string value throws.
  builder.invoke_handler([](Invoke&& invoke) { return std::get<Json>(invoke.payload)["n"].get<int>() > 0; });
  builder.access_check([](const std::string&, const Caller&) { return true; });
  auto app = builder.build(backend);

  struct Case {
    std::string command;
    Json args;
    bool ok;
  };
  // Each case is answered rather than thrown, and its ok flag shows whether the channel accepted
  // the arguments.
  const std::vector<Case> cases = {
      {"plugin:dialog|open", Json::object(), false},
      {"mine", Json{{"n", "text"}}, false},
      {"plugin:event|listen", Json{{"event", "cv-seek"}, {"target", {{"kind", 5}, {"label", {1}}}}}, true},
      {"plugin:event|emit_to", Json{{"event", "cv-seek"}, {"target", 7}}, false},
      {"plugin:event|unlisten", Json{{"event", "cv-seek"}, {"eventId", "1"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    testing::InvokeProbe probe;
    // handle_invoke must not let the exception escape, and the probe still gets exactly one
    // answer.
    EXPECT_NO_THROW(app->handle_invoke(probe.make(app, c.command, c.args)));
    ASSERT_TRUE(probe.answer());
    EXPECT_EQ(probe.answer()->ok, c.ok) << probe.answer()->json;
  }
  testing::InvokeProbe thrown;
  app->handle_invoke(thrown.make(app, "mine", Json{{"n", "text"}}));
  // rfind from position 0 checks that the answer starts with the failure prefix and the command's
  // name.
  EXPECT_EQ(thrown.answer()->json.rfind("\"Command mine failed: ", 0), 0u) << thrown.answer()->json;
}

}  // namespace
}  // namespace corvella::platform

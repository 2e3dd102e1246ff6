/*
 * Drives the platform layer through a Rig that builds the app with the opener, dialog and file
 * plug-ins over a FakeBackend, then sends commands as a page would and checks both the answers and
 * what the backend recorded. File reads are gated by a FileScope that the open dialog and file
 * drops add to, so each read test first picks its files through the fake dialog and only then
 * reads them. Test files live in a TempDir whose whole tree is deleted when it goes out of scope.
 * The dialog filter, the scope under several threads and Glob are also tested directly, without
 * the Rig.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.hpp"
#include "platform/file_read.hpp"
#include "platform/glob.hpp"
#include "platform/plugins.hpp"
#include "platform/testing/fake_backend.hpp"
#include "platform/testing/invoke_probe.hpp"

namespace corvella::platform {
namespace {

namespace fs = std::filesystem;
using testing::FakeBackend;
using testing::InvokeProbe;

// Makes a fresh, uniquely named folder under the system temp folder for one test, and removes it
// with all its contents when it goes out of scope.
class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the trailing X's in place, so the pattern is held in a writable string
    // rather than passed as a literal.
    std::string pattern = (fs::temp_directory_path() / "corvella-fs-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name, const std::string& content) const {
    const auto p = path_ / name;
    // The stream is a temporary, so it is closed and its content flushed before the path is
    // returned; binary mode writes embedded NUL and high bytes as given.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

// The application as start-up assembles it, with only what these tests need:
// the three plug-ins and a set that lets both windows use them.
struct Rig {
  // Held apart from the app so tests can set its answers and read back what it recorded.
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  AppHandle app;

  Rig() {
    AppBuilder builder;
    builder.plugin(opener_plugin()).plugin(dialog_plugin()).plugin(fs_plugin());
    auto set = std::make_shared<PermissionSet>();
    CommandGrant grant;
    // Exact, case-sensitive window names: a caller labelled "Main" matches neither and gets no
    // grant.
    grant.windows = {*Glob::compile("main"), *Glob::compile("prompter")};
    // All three commands carry the same grant, for both windows.
    for (const char* key : {"dialog:open", "fs:read_file", "opener:open_url"}) set->allowed_commands[key] = {grant};
    // Only addresses matching one of these may be handed on; ftp:, file: and javascript: match
    // none.
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
      set->url_allow.push_back(*Glob::compile(url));
    builder.permissions(set);
    app = builder.build(backend);
  }

  // The dialog answers with these paths (none: cancelled).
  void operator_picks(std::vector<std::string> paths) {
    // The paths are captured by value, so this answer holds until the next call replaces it.
    backend->dialog_answer = [paths](const FileDialogRequest&) { return FileDialogAnswer(paths); };
  }

  InvokeResponse invoke(const std::string& command, Json args, const std::string& label = "main") {
    InvokeProbe probe;
    // The probe builds the request as if it came from the window named by label, and catches the
    // answer.
    app->handle_invoke(probe.make(app, command, std::move(args), label));
    auto answer = probe.wait();
    // A command that is never answered fails the test but still yields a refusal with a "no
    // answer" body, so the caller's checks go on running.
    EXPECT_TRUE(answer.has_value()) << command << " was never answered";
    return answer.value_or(InvokeResponse{false, "\"no answer\"", nullptr});
  }

  InvokeResponse open_dialog() {
    // A single-file pick with the Scripts filter, as the page asks for one.
    return invoke("plugin:dialog|open", Json::parse(R"({"options":{"multiple":false,"filters":[{"name":"Scripts",)"
                                                    R"("extensions":["txt","md","docx","pdf","rtf"]}]}})"));
  }
  InvokeResponse read(const std::string& path, const std::string& label = "main") {
    return invoke("plugin:fs|read_file", Json{{"path", path}}, label);
  }
};

// Empty when the answer carries no bytes, as in any refusal.
std::string text_of(const InvokeResponse& r) { return r.bytes ? std::string(r.bytes->begin(), r.bytes->end()) : ""; }

TEST(OpenDialog, AsksForOneScriptFileModalToTheCallingWindow) {
  Rig rig;
  rig.operator_picks({"/home/op/Talk.TXT"});
  auto answer = rig.open_dialog();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "\"/home/op/Talk.TXT\"");
  ASSERT_EQ(rig.backend->dialogs().size(), 1u);
  const auto request = rig.backend->dialogs()[0];
  // The dialog is tied to the window that sent the command.
  EXPECT_EQ(request.window_label, "main");
  EXPECT_FALSE(request.multiple);
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "Scripts");
  EXPECT_EQ(request.filters[0].extensions, (std::vector<std::string>{"txt", "md", "docx", "pdf", "rtf"}));

  // No paths: the answer is JSON null, not an error.
  rig.operator_picks({});
  EXPECT_EQ(rig.open_dialog().json, "null");

  // Several paths come back as a JSON list, in the order picked.
  rig.operator_picks({"/a/one.txt", "/a/two.md"});
  EXPECT_EQ(rig.invoke("plugin:dialog|open", Json::parse(R"({"options":{"multiple":true}})")).json,
            R"(["/a/one.txt","/a/two.md"])");
  // A backend error comes back as the answer's text.
  rig.backend->dialog_answer = [](const FileDialogRequest&) { return FileDialogAnswer(Error{"no display"}); };
  EXPECT_EQ(rig.open_dialog().json, "\"no display\"");
}

TEST(OpenDialog, BadOptionsAreRefusedWithoutADialog) {
  Rig rig;
  // Each bad shape is refused with its own message, and a folder request is refused outright.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"options":5})", "invalid args `options` for command `open`: expected an object"},
      {R"({"options":{"multiple":"yes"}})", "invalid args `options` for command `open`: `multiple` must be a boolean"},
      {R"({"options":{"filters":[{"name":"S","extensions":"txt"}]}})",
       "invalid args `options` for command `open`: `filters` must be a list of {name, extensions}"},
      {R"({"options":{"filters":[{"name":1,"extensions":[]}]}})",
       "invalid args `options` for command `open`: `filters` must be a list of {name, extensions}"},
      {R"({"options":{"directory":true}})", "Choosing folders is not offered"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(args);
    auto answer = rig.invoke("plugin:dialog|open", Json::parse(args));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, Json(error).dump());
  }
  // None of the cases reached the backend.
  EXPECT_TRUE(rig.backend->dialogs().empty());
}

TEST(OpenDialog, FilterMatchesExtensionsInAnyLetterCase) {
  const FileDialogFilter scripts{"Scripts", {"txt", "md", "docx", "pdf", "rtf"}};
  // The last extension decides, in any letter case: "archive.txt.gz" ends in gz, "talk.txtx" is no
  // listed extension, "txt" has no dot at all, while ".txt" counts as a txt file.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Talk.TXT", true}, {"notes.Md", true},   {"keynote.pdf", true}, {"a.b.docx", true},
      {"x.rtf", true},    {"old.doc", false},   {"txt", false},        {"archive.txt.gz", false},
      {"talk.", false},   {"talk.txtx", false}, {".txt", true},
  };
  for (const auto& [name, offered] : cases) EXPECT_EQ(filter_matches(scripts, name), offered) << name;
  // An extension of "*" lets every name through.
  EXPECT_TRUE(filter_matches(FileDialogFilter{"All", {"*"}}, "anything"));
}

TEST(FileScope, OnlyPickedFilesAreReadFromEitherWindow) {
  TempDir dir;
  // The explicit length of 11 keeps the embedded NUL, where the literal alone would end, so the
  // read must return binary content whole.
  const std::string picked = dir.file("Talk.txt", std::string("line one\n\0\xFF", 11));
  const std::string other = dir.file("other.txt", "not picked");
  Rig rig;

  // Before any pick the scope is empty, and the refusal names the path and the reason.
  auto before = rig.read(picked);
  EXPECT_FALSE(before.ok);
  EXPECT_EQ(before.json,
            Json("forbidden path: " + picked + " (only files chosen in the open dialog can be read)").dump());

  rig.operator_picks({});
  rig.open_dialog();
  EXPECT_FALSE(rig.read(picked).ok) << "a cancelled dialog adds nothing";
  EXPECT_EQ(rig.app->file_scope().size(), 0u);

  rig.operator_picks({picked});
  ASSERT_TRUE(rig.open_dialog().ok);
  // The scope belongs to the app, so a file picked from main is readable from prompter too.
  for (const char* window : {"main", "prompter"}) {
    auto answer = rig.read(picked, window);
    ASSERT_TRUE(answer.ok) << window << ": " << answer.json;
    ASSERT_TRUE(answer.bytes);
    EXPECT_EQ(text_of(answer), std::string("line one\n\0\xFF", 11));
  }
  EXPECT_FALSE(rig.read(other).ok);
  // Labels are matched exactly; "Main" has no grant.
  EXPECT_FALSE(rig.read(picked, "Main").ok);
}

// A drop is a pick: the file plug-in makes the first dropped file readable
// and hands that one alone to the page; the rest stay out of reach.
TEST(FileScope, ADropMakesItsFirstFileAloneReadable) {
  Rig rig;
  TempDir dir;
  const auto first = dir.file("first.txt", "one");
  const auto second = dir.file("second.txt", "two");
  // An empty drop hands nothing to the page.
  EXPECT_TRUE(rig.app->files_dropped({}).empty());
  EXPECT_EQ(rig.app->files_dropped({first, second}), (std::vector<std::string>{first}));
  auto read = rig.read(first);
  ASSERT_TRUE(read.ok) << read.json;
  EXPECT_EQ(text_of(read), "one");
  EXPECT_EQ(rig.read(second).json,
            "\"forbidden path: " + second + " (only files chosen in the open dialog can be read)\"");
}

// Without the file plug-in nobody takes a drop, and nothing becomes readable.
TEST(FileScope, ADropWithoutTheFilePlugInIsTakenByNobody) {
  auto backend = std::make_shared<FakeBackend>();
  AppBuilder builder;
  builder.plugin(dialog_plugin());
  auto app = builder.build(backend);
  // No plug-in takes the drop, so nothing is handed on and nothing enters the scope.
  EXPECT_TRUE(app->files_dropped({"/a/one.txt"}).empty());
  EXPECT_FALSE(app->file_scope().picked("/a/one.txt").has_value());
}

TEST(FileScope, PathsThatOnlyLookLikeAPickedOneAreRefused) {
  TempDir dir;
  const std::string picked = dir.file("Talk.txt", "picked");
  const std::string secret = dir.file("secret.txt", "never picked");
  fs::create_directory(dir.path() / "sub");
  fs::create_symlink(secret, dir.path() / "link.txt");
  Rig rig;
  rig.operator_picks({picked});
  ASSERT_TRUE(rig.open_dialog().ok);

  const std::string base = dir.path().string();
  // The picked path is compared as written, not as a cleaned-up form: other letter case, dot
  // segments, a doubled or trailing slash, a link to another file, a relative name, the empty path
  // and the root are each refused.
  for (const std::string& path :
       {base + "/talk.txt", base + "/TALK.TXT", base + "/sub/../Talk.txt", base + "/./Talk.txt", base + "//Talk.txt",
        base + "/Talk.txt/", base + "/link.txt", std::string("Talk.txt"), std::string(""), std::string("/")}) {
    SCOPED_TRACE(path);
    auto answer = rig.read(path);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find("forbidden path"), std::string::npos) << answer.json;
  }

  // The picked name later made a link to another file: refused at the read.
  fs::remove(picked);
  // The same path text now leads to another file, so the identity taken at the pick no longer
  // matches.
  fs::create_symlink(secret, picked);
  auto swapped = rig.read(picked);
  EXPECT_FALSE(swapped.ok);
  EXPECT_EQ(swapped.json,
            Json("forbidden path: " + picked + " (it no longer leads to the file that was chosen)").dump());

  // Gone since it was picked: the system's text.
  fs::remove(picked);
  // With nothing at the path the open fails, and the system's own message is passed back
  // unchanged.
  EXPECT_EQ(rig.read(picked).json, "\"No such file or directory (os error 2)\"");
}

TEST(FileScope, ANameThatIsNotUtf8IsRefusedAndNotAdded) {
  Rig rig;
  // The dialog answers with a name holding a byte that is not valid UTF-8.
  rig.operator_picks({"/tmp/caf\xE9.txt"});
  auto answer = rig.open_dialog();
  EXPECT_FALSE(answer.ok);
  // The message shows the name with that byte replaced, and the pick fails rather than entering
  // the scope.
  EXPECT_EQ(answer.json, "\"The chosen file's name is not valid UTF-8: /tmp/caf\xEF\xBF\xBD.txt\"");
  EXPECT_EQ(rig.app->file_scope().size(), 0u);
}

TEST(FileScope, FilesOverTheLimitAreRefusedSayingHowLarge) {
  TempDir dir;
  const std::string big = dir.file("big.pdf", "");
  // Sparse: no disk space is used for its 129 MiB.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxReadFileBytes + (1 << 20))), 0);
  const std::string at_limit = dir.file("at-limit.txt", "");
  // Exactly at the limit: the limit is inclusive, so this file must be read.
  ASSERT_EQ(::truncate(at_limit.c_str(), static_cast<off_t>(kMaxReadFileBytes)), 0);
  Rig rig;
  rig.operator_picks({big});
  ASSERT_TRUE(rig.open_dialog().ok);
  auto answer = rig.read(big);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json,
            "\"The file is too large: 129.0 MiB (135266304 bytes); files of up to 128.0 MiB can be read\"");

  rig.operator_picks({at_limit});
  ASSERT_TRUE(rig.open_dialog().ok);
  auto read = rig.read(at_limit);
  ASSERT_TRUE(read.ok) << read.json;
  // All of it comes back; the sparse length reads as zero bytes.
  EXPECT_EQ(read.bytes->size(), kMaxReadFileBytes);
}

TEST(FileScope, WhatIsNotARegularFileIsNotRead) {
  TempDir dir;
  const std::string fifo = (dir.path() / "pipe.txt").string();
  // A FIFO with a .txt name, which is no regular file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Rig rig;
  rig.operator_picks({fifo, dir.path().string()});
  // Both are picked in one multiple pick, so both are in scope and the refusals come from the read
  // itself.
  ASSERT_TRUE(rig.invoke("plugin:dialog|open", Json::parse(R"({"options":{"multiple":true}})")).ok);
  // A FIFO would block a plain open for ever; a folder has no bytes.
  EXPECT_EQ(rig.read(fifo).json, Json("Not a regular file: " + fifo).dump());
  EXPECT_EQ(rig.read(dir.path().string()).json, Json("Not a regular file: " + dir.path().string()).dump());
}

TEST(FileScope, ChecksAndAdditionsMayRunAtOnce) {
  // Three readers query the scope in a loop while one writer adds 500 paths, and afterwards each
  // added path must be there.
  FileScope scope;
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        // seen only counts hits; its value depends on timing and is not checked.
        if (scope.allows("/picked/0")) ++seen;
        (void)scope.allows("/never");
        (void)scope.picked("/picked/1");
      }
    });
  }
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) scope.allow_file("/picked/" + std::to_string(i));
  });
  writer.join();
  // The readers stop only once the writer is done, so they run through every addition.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(scope.size(), 500u);
  EXPECT_TRUE(scope.allows("/picked/499"));
  EXPECT_FALSE(scope.allows("/never"));
  // A picked file that can't be looked at is in the scope, but no read of
  // it can be shown to be of that file.
  ASSERT_TRUE(scope.picked("/picked/7").has_value());
  // None of the /picked paths exist on disk, so no identity was recorded when they were added.
  EXPECT_FALSE(scope.picked("/picked/7")->identity.has_value());
  EXPECT_EQ(read_picked_file("/picked/7", *scope.picked("/picked/7")).error(),
            "forbidden path: /picked/7 (it can't be shown to be the file that was chosen)");
}

// Each read is of the picked file itself, not of whatever its path leads to:
// a path is only a way to it.
TEST(FileScope, ThePickedFileItselfIsReadWhateverItsPathLeadsToNow) {
  TempDir dir;
  const std::string real = dir.file("real.txt", "first words");
  const std::string via_link = (dir.path() / "linked.txt").string();
  // The dialog returns the link, not the file it leads to.
  fs::create_symlink(real, via_link);
  Rig rig;
  rig.operator_picks({via_link});
  ASSERT_TRUE(rig.open_dialog().ok);
  EXPECT_EQ(text_of(rig.read(via_link)), "first words") << "a picked link leads to its file";

  // Written over in place: still the picked file.
  std::ofstream(real, std::ios::binary | std::ios::trunc) << "second words";
  // Written over in place it is still the same file, so the read shows the new content.
  EXPECT_EQ(text_of(rig.read(via_link)), "second words");

  // Another file put in its place (as a save by rename does) is another file.
  const std::string stand_in = dir.file("stand-in.txt", "another file");
  // rename puts a different file at the real path, so the picked link now leads to a file other
  // than the picked one.
  ASSERT_EQ(::rename(stand_in.c_str(), real.c_str()), 0);
  EXPECT_EQ(rig.read(via_link).json,
            Json("forbidden path: " + via_link + " (it no longer leads to the file that was chosen)").dump());
  // Picked again, it is the file now.
  ASSERT_TRUE(rig.open_dialog().ok);
  EXPECT_EQ(text_of(rig.read(via_link)), "another file");
}

// A folder on the picked path swapped for a link between a check of the
// path and its opening used to hand out the linked folder's file.
TEST(FileScope, AFolderSwappedForALinkDuringReadsNeverYieldsAnotherFile) {
  TempDir dir;
  const fs::path folder = dir.path() / "show";
  const fs::path aside = dir.path() / "show.real";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directory(folder);
  fs::create_directory(elsewhere);
  const std::string picked = (folder / "talk.txt").string();
  std::ofstream(picked, std::ios::binary) << "the picked script";
  std::ofstream(elsewhere / "talk.txt", std::ios::binary) << "another folder's file";
  Rig rig;
  rig.operator_picks({picked});
  ASSERT_TRUE(rig.open_dialog().ok);

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  // Moves the picked file's folder aside, puts a link to elsewhere in its place, removes it and
  // moves the folder back; any failed step ends the loop.
  std::thread swapper([&] {
    while (!stop.load()) {
      if (::rename(folder.c_str(), aside.c_str()) != 0) break;
      // If the link can't be made, the folder is still moved back before the loop ends.
      const bool linked = ::symlink(elsewhere.c_str(), folder.c_str()) == 0;
      if (linked) ::unlink(folder.c_str());
      if (::rename(aside.c_str(), folder.c_str()) != 0 || !linked) break;
      ++swaps;
    }
  });
  // A read during a swap may be refused, either because the identity differs or because nothing is
  // at the path, but must not return the other folder's file.
  const std::vector<std::string> refusals = {
      Json("forbidden path: " + picked + " (it no longer leads to the file that was chosen)").dump(),
      "\"No such file or directory (os error 2)\""};
  int read = 0;
  // Each of the 1000 reads races the swapper; every one that succeeds must be the picked text.
  for (int i = 0; i < 1000; ++i) {
    auto answer = rig.read(picked);
    if (answer.ok) {
      ASSERT_EQ(text_of(answer), "the picked script") << "read " << i;
      ++read;
    } else {
      ASSERT_NE(std::find(refusals.begin(), refusals.end(), answer.json), refusals.end()) << answer.json;
    }
  }
  stop = true;
  swapper.join();
  // Checks that the race took place at all; without a swap the loop proves nothing.
  EXPECT_GT(swaps.load(), 0) << "the folder was never swapped";
  // symlink_status does not follow links, so a link left at the folder's path fails this check.
  ASSERT_TRUE(fs::is_directory(fs::symlink_status(folder))) << "the swapper left the folder out of place";
  // With the swapping stopped, the picked file reads as before.
  EXPECT_EQ(text_of(rig.read(picked)), "the picked script");
}

TEST(OpenDialog, ADialogTornDownWithoutAnAnswerStillAnswers) {
  Rig rig;
  // The fake drops the dialog without ever calling back.
  rig.backend->dialog_torn_down = true;
  auto answer = rig.open_dialog();
  EXPECT_FALSE(answer.ok);
  // The command still gets a refusal with kNoAnswerText instead of waiting for ever, and nothing
  // enters the scope.
  EXPECT_EQ(answer.json, Json(kNoAnswerText).dump());
  EXPECT_EQ(rig.app->file_scope().size(), 0u);
}

TEST(LinkOpener, HandsOnlyScopedAddressesToTheDesktop) {
  Rig rig;
  // mailto: and https: match the url_allow globs, and either window may use them.
  EXPECT_TRUE(rig.invoke("plugin:opener|open_url", Json{{"url", "mailto:op@example.com"}}).ok);
  EXPECT_TRUE(rig.invoke("plugin:opener|open_url", Json{{"url", "https://example.com/a"}}, "prompter").ok);
  for (const char* url : {"ftp://example.com", "file:///etc/passwd", "javascript:alert(1)"}) {
    auto answer = rig.invoke("plugin:opener|open_url", Json{{"url", url}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, Json(std::string("Not allowed to open url ") + url).dump());
  }
  // An extra `with` argument makes even an allowed address fail.
  EXPECT_FALSE(rig.invoke("plugin:opener|open_url", Json{{"url", "https://x"}, {"with", "/bin/sh"}}).ok);
  // Only the two allowed calls reached the desktop.
  EXPECT_EQ(rig.backend->opened_uris(), (std::vector<std::string>{"mailto:op@example.com", "https://example.com/a"}));
  rig.backend->open_uri_error = "no handler";
  // The backend's error text becomes the answer.
  EXPECT_EQ(rig.invoke("plugin:opener|open_url", Json{{"url", "tel:1"}}).json, "\"no handler\"");
}

TEST(Glob, MatchesTheWholeTextCaseSensitively) {
  struct Case {
    std::string pattern, text;
    bool match;
  };
  // A match must cover the whole text: * spans any run, none included, ? exactly one character,
  // and a backslash makes the next character literal.
  const std::vector<Case> cases = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"https://*", "https://a/b/c", true},
      {"https://*", "https://", true},
      {"https://*", "http://a", false},
      {"m?in", "main", true},
      {"m?in", "mn", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*", "", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"?", "\xC3\xA4", true},
  };
  // The last case gives ? a two-byte sequence, which it takes as one character.
  for (const auto& c : cases) {
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.text), c.match) << c.pattern << " ~ " << c.text;
  }
  // A trailing backslash escapes nothing, so the pattern fails to compile.
  EXPECT_FALSE(Glob::compile("trailing\\"));
}

}  // namespace
}  // namespace corvella::platform

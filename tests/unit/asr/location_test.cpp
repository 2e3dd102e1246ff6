#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "asr/asr_harness.hpp"
#include "asr/commands.hpp"
#include "asr/sidecar_location.hpp"
#include "asr/sidecar_process.hpp"

namespace corvella_lib::asr {
namespace {

using namespace testing;

constexpr const char* kScript = "sidecars/asr/asr_sidecar.py";

// The real file system with the executable, resource and working folders
// chosen by the test; relative paths resolve against the chosen working
// folder, and every existence probe is recorded as it was asked.
struct TreeServices {
  std::optional<fs::path> exe;
  std::optional<fs::path> resource;
  std::optional<fs::path> working;
  bool canonical_fails = false;
  std::vector<std::string> probes;

  // Without a working folder a relative path names nothing, as when the
  // process's working folder has gone.
  std::optional<fs::path> resolve(const fs::path& p) const {
    if (!p.is_relative()) return p;
    if (!working) return std::nullopt;
    return *working / p;
  }

  PathServices services() {
    PathServices s;
    s.executable_path = [this] { return exe; };
    s.resource_dir = [this] { return resource; };
    s.working_dir = [this] { return working; };
    s.exists = [this](const fs::path& p) {
      probes.push_back(p.string());
      struct stat info {};
      auto resolved = resolve(p);
      return resolved && ::stat(resolved->c_str(), &info) == 0;
    };
    s.canonical = [this](const fs::path& p) -> std::optional<fs::path> {
      if (canonical_fails) return std::nullopt;
      auto resolved = resolve(p);
      if (!resolved) return std::nullopt;
      std::error_code ec;
      auto c = fs::canonical(*resolved, ec);
      if (ec) return std::nullopt;
      return c;
    };
    return s;
  }
};

class SidecarSearch : public ::testing::Test {
 protected:
  TempDir tmp;
  TreeServices tree;

  fs::path dir(const std::string& rel) {
    fs::create_directories(tmp.path() / rel);
    return tmp.path() / rel;
  }
  fs::path touch(const std::string& rel) {
    write_file(tmp.path() / rel, "# script\n");
    return tmp.path() / rel;
  }
  std::string found() {
    auto r = find_sidecar_script(tree.services());
    return r ? r.value().string() : "error: " + r.error();
  }
};

TEST_F(SidecarSearch, FixedCandidatesWinInTheirOrder) {
  tree.exe = dir("bin") / "corvella";
  tree.working = dir("a/b/work");

  // Beside the executable and under the working folder: beside the executable.
  touch(std::string("bin/") + kScript);
  touch(std::string("a/b/work/") + kScript);
  EXPECT_EQ(found(), (tmp.path() / "bin" / kScript).string());

  // Only asr/asr_sidecar.py beside the executable: candidate 2.
  fs::remove_all(tmp.path() / "bin/sidecars");
  touch("bin/asr/asr_sidecar.py");
  EXPECT_EQ(found(), (tmp.path() / "bin/asr/asr_sidecar.py").string());

  // The resource folder comes after the executable's folder.
  fs::remove_all(tmp.path() / "bin/asr");
  tree.resource = dir("res");
  touch("res/asr/asr_sidecar.py");
  EXPECT_EQ(found(), (tmp.path() / "res/asr/asr_sidecar.py").string());
  touch(std::string("res/") + kScript);
  EXPECT_EQ(found(), (tmp.path() / "res" / kScript).string());
}

TEST_F(SidecarSearch, TwoLevelsUpIsPreferredToTheWorkingFolder) {
  tree.working = dir("a/b/work");
  touch(std::string("a/b/work/") + kScript);
  EXPECT_EQ(found(), (tmp.path() / "a/b/work" / kScript).string());
  touch(std::string("a/") + kScript);  // work/../../ is a/
  EXPECT_EQ(found(), (tmp.path() / "a" / kScript).string());
  touch(std::string(kScript));  // work/../../../ is the tree's root, candidate 6
  EXPECT_EQ(found(), (tmp.path() / "a" / kScript).string());
}

TEST_F(SidecarSearch, AnyKindOfObjectCountsButADanglingLinkDoesNot) {
  tree.exe = dir("bin") / "corvella";
  tree.working = dir("work");
  dir("work/sidecars/asr");
  fs::create_directories(tmp.path() / "bin/sidecars/asr");
  fs::create_symlink(tmp.path() / "missing", tmp.path() / "bin" / kScript);
  dir(std::string("work/") + kScript);  // a folder of that name
  EXPECT_EQ(found(), (tmp.path() / "work" / kScript).string());

  // A link to an existing file counts, and the result is the link's target.
  touch("real/asr_sidecar.py");
  fs::create_directories(tmp.path() / "bin/asr");
  fs::create_symlink(tmp.path() / "real/asr_sidecar.py", tmp.path() / "bin/asr/asr_sidecar.py");
  EXPECT_EQ(found(), (tmp.path() / "real/asr_sidecar.py").string());
}

TEST_F(SidecarSearch, WalkProbesUpToTheRootAndThenFails) {
  tree.working = dir("w/x");
  EXPECT_EQ(found(), "error: Could not find sidecars/asr/asr_sidecar.py");

  std::vector<std::string> expected = {"../../sidecars/asr/asr_sidecar.py", "../../../sidecars/asr/asr_sidecar.py",
                                       kScript};
  for (fs::path p = tmp.path() / "w/x";; p = p.parent_path()) {
    expected.push_back((p / kScript).string());
    if (p == p.root_path()) break;
  }
  ASSERT_LE(expected.size(), 3u + kWalkProbeLimit) << "the temporary folder lies too deep for this test";
  EXPECT_EQ(tree.probes, expected);
  EXPECT_EQ(tree.probes.back(), "/sidecars/asr/asr_sidecar.py");
}

TEST_F(SidecarSearch, WalkMakesAtMostEightProbes) {
  std::string deep = "l1/l2/l3/l4/l5/l6/l7/l8/l9/l10";
  tree.working = dir(deep);

  // l3 is the eighth folder of the walk (l10 ... l3); l2 would be the ninth.
  touch(std::string("l1/l2/") + kScript);
  EXPECT_EQ(found(), "error: Could not find sidecars/asr/asr_sidecar.py");
  EXPECT_EQ(tree.probes.size(), 3u + kWalkProbeLimit);
  EXPECT_EQ(tree.probes.back(), (tmp.path() / "l1/l2/l3" / kScript).string());

  touch(std::string("l1/l2/l3/") + kScript);
  EXPECT_EQ(found(), (tmp.path() / "l1/l2/l3" / kScript).string());
}

TEST_F(SidecarSearch, MissingFoldersDropTheirCandidates) {
  // Neither executable nor resource folder: three relative candidates, then the walk.
  tree.working = dir("w");
  touch(std::string("w/") + kScript);
  EXPECT_EQ(found(), (tmp.path() / "w" / kScript).string());
  EXPECT_EQ(tree.probes.size(), 3u);  // found as candidate 7

  // Executable without a parent folder: its candidates are left out too.
  tree.probes.clear();
  tree.exe = fs::path("corvella");
  EXPECT_EQ(found(), (tmp.path() / "w" / kScript).string());
  EXPECT_EQ(tree.probes.size(), 3u);

  // No working folder: the fixed candidates only, then the failure.
  tree.probes.clear();
  tree.exe = dir("bin") / "corvella";
  tree.resource = dir("res");
  tree.working.reset();
  EXPECT_EQ(found(), "error: Could not find sidecars/asr/asr_sidecar.py");
  EXPECT_EQ(tree.probes.size(), 7u);
}

TEST_F(SidecarSearch, UncanonicalResultIsReturnedAsBuilt) {
  tree.working = dir("w");
  touch(std::string("w/") + kScript);
  tree.canonical_fails = true;
  EXPECT_EQ(found(), kScript);  // relative, forward slashes kept

  // With a canonical form the links in the way are resolved.
  tree.canonical_fails = false;
  fs::create_directory_symlink(tmp.path() / "w", tmp.path() / "linked");
  tree.working = tmp.path() / "linked";
  EXPECT_EQ(found(), (tmp.path() / "w" / kScript).string());
}

TEST(StripVerbatimPrefix, RemovesExactlyOneLeadingPrefix) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"\\\\?\\D:\\w\\x", "D:\\w\\x"},
      {"\\\\?\\/tmp/w", "/tmp/w"},
      {"\\\\?\\", ""},
      {"\\\\?\\\\\\?\\D:\\x", "\\\\?\\D:\\x"},
      {"\\\\?", "\\\\?"},
      {"/tmp/w", "/tmp/w"},
      {"D:\\w", "D:\\w"},
      {"//?/x", "//?/x"},
      // A path whose bytes are not UTF-8: rebuilt from its text when it
      // loses the prefix, returned untouched otherwise.
      {"\\\\?\\a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"/tmp/a\xFF"
       "b",
       "/tmp/a\xFF"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_verbatim_prefix(fs::path(c.in)).native(), c.out) << c.in;
  }
  EXPECT_EQ(path_text(fs::path("/tmp/a\xFF"
                               "b")),
            "/tmp/a\xEF\xBF\xBD"
            "b");
}

TEST_F(SidecarSearch, CanonicalizeOrKeepFallsBackToTheGivenPath) {
  dir("real");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  EXPECT_EQ(canonicalize_or_keep(tmp.path() / "link"), tmp.path() / "real");
  EXPECT_EQ(canonicalize_or_keep(fs::path("\\\\?\\no/such/thing")), fs::path("no/such/thing"));
  EXPECT_EQ(canonicalize_or_keep(tmp.path() / "nothing"), tmp.path() / "nothing");
}

class DefaultModelPath : public SidecarSearch {
 protected:
  void SetUp() override {
    tree.resource = dir("app");
    touch(std::string("app/") + kScript);
    // The models folder is a link, so a canonical answer differs from a built one.
    dir("store");
    fs::create_directory_symlink(tmp.path() / "store", tmp.path() / "app/sidecars/asr/models");
  }
  std::string resolved() {
    auto r = resolve_default_model_path(tree.services());
    return r ? r.value() : "error: " + r.error();
  }
};

TEST_F(DefaultModelPath, NoModelGivesTheFirstNameUncanonicalised) {
  EXPECT_EQ(resolved(), (tmp.path() / "app/sidecars/asr/models/vosk-model-small-en-us-0.15").string());
}

TEST_F(DefaultModelPath, FirstExistingFolderInOrderCanonicalised) {
  write_file(tmp.path() / "store/vosk-model-en-us-0.22-lgraph", "a file counts");
  EXPECT_EQ(resolved(), (tmp.path() / "store/vosk-model-en-us-0.22-lgraph").string());
  dir("store/vosk-model-en-us-0.22");
  EXPECT_EQ(resolved(), (tmp.path() / "store/vosk-model-en-us-0.22").string());
  dir("store/vosk-model-small-en-us-0.15");
  EXPECT_EQ(resolved(), (tmp.path() / "store/vosk-model-small-en-us-0.15").string());
}

TEST_F(DefaultModelPath, NoScriptNoModelProbe) {
  tree.resource.reset();
  tree.working = dir("elsewhere/deep");
  EXPECT_EQ(resolved(), "error: Could not find sidecars/asr/asr_sidecar.py");
  for (const auto& probe : tree.probes) EXPECT_EQ(probe.find("models"), std::string::npos) << probe;
}

TEST_F(DefaultModelPath, ThroughTheApplicationsResourceFolder) {
  EventApp app;
  app.backend->resource_directory = tmp.path() / "app";
  dir("store/vosk-model-en-us-0.22");
  auto r = resolve_default_model_path(app.app);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value(), (tmp.path() / "store/vosk-model-en-us-0.22").string());
}

TEST_F(SidecarSearch, InterpreterChoice) {
  const fs::path script = touch(std::string("app/") + kScript);
  const fs::path folder = script.parent_path();
  EXPECT_EQ(choose_interpreter(script, tree.services()), fs::path("python3"));
  EXPECT_EQ(choose_interpreter(fs::path("asr_sidecar.py"), tree.services()), fs::path("python3"));
  touch("app/sidecars/asr/.venv/bin/python");
  EXPECT_EQ(choose_interpreter(script, tree.services()), folder / ".venv/bin/python");
  dir("app/sidecars/asr/.venv/Scripts/python.exe");  // exists, though no program
  EXPECT_EQ(choose_interpreter(script, tree.services()), folder / ".venv/Scripts/python.exe");
}

}  // namespace
}  // namespace corvella_lib::asr

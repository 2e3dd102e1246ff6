#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.hpp"
#include "platform/testing/fake_backend.hpp"
#include "platform/testing/wait_until.hpp"

namespace corvella_lib::asr::testing {

namespace fs = std::filesystem;
using corvella::platform::AppBuilder;
using corvella::platform::AppHandle;
using corvella::platform::EventTarget;
using corvella::platform::testing::FakeBackend;
using namespace std::chrono_literals;

using corvella::platform::testing::wait_until;

// A fresh folder under /tmp, in canonical form, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "corvella-asr-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An application over the in-memory desktop, with one page listener for
// "asr-event" so that every emit shows as a delivery.
struct EventApp {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  AppHandle app;

  EventApp() {
    app = AppBuilder().build(backend);
    auto listened = app->events().listen("asr-event", EventTarget::any(), "main");
    if (!listened) throw std::runtime_error(listened.error());
  }

  std::vector<std::string> payloads() const {
    std::vector<std::string> out;
    for (const auto& d : backend->deliveries()) {
      if (d.event == "asr-event") out.push_back(d.payload_json);
    }
    return out;
  }
};

// The program ignores SIGPIPE so that writing to a dead sidecar fails with
// an error instead of ending it; the tests run the same way.
class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};

}  // namespace corvella_lib::asr::testing

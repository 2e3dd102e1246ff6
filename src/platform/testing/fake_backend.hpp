#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.hpp"

namespace corvella::platform::testing {

// One window operation as the double saw it, e.g. {"prompter", "set_position", "1920,0"}.
struct WindowOp {
  std::string label;
  std::string op;
  std::string arg;
  friend bool operator==(const WindowOp&, const WindowOp&) = default;
};

// An in-memory desktop: windows that record every operation, monitors and
// failures set by the test, deliveries kept in order. Thread-safe.
class FakeBackend : public Backend {
 public:
  // ---- set up by the test (lock-free before use from other threads)
  std::vector<MonitorRecord> monitors;
  std::optional<std::string> monitors_error;
  std::optional<MonitorRecord> primary;
  std::optional<std::string> primary_error;
  std::optional<std::string> build_error;        // build_window fails with this text
  bool build_registers_window = true;            // false: built, but never found by label
  std::map<std::string, std::string> op_errors;  // operation name -> its failure text
  std::optional<std::string> deliver_error;
  std::map<std::string, std::string> deliver_errors_by_label;  // web view label -> failure text
  std::optional<std::string> spawn_error;                      // spawn_detached fails with this text
  std::optional<std::filesystem::path> resource_directory;
  // Answers each open dialog (called on the asking thread); unset: cancelled.
  std::function<FileDialogAnswer(const FileDialogRequest&)> dialog_answer;
  // Set: each dialog is torn down without an answer, its callback dropped.
  bool dialog_torn_down = false;
  std::optional<std::string> open_uri_error;

  // ---- Backend
  std::shared_ptr<Window> get_window(const std::string& label) override;
  Result<std::shared_ptr<Window>> build_window(const WindowAttributes& attributes) override;
  Result<std::vector<MonitorRecord>> available_monitors() override;
  Result<std::optional<MonitorRecord>> primary_monitor() override;
  Status deliver(Delivery delivery) override;
  Result<std::filesystem::path> resource_dir() override;
  Status spawn_detached(std::function<void()> body) override;
  void pick_files(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) override;
  Status open_uri(const std::string& uri) override;

  // ---- inspection
  void add_window(const std::string& label);
  void close_window(const std::string& label);
  std::vector<WindowOp> ops() const;
  std::vector<WindowAttributes> built() const;
  std::vector<Delivery> deliveries() const;
  void clear_records();
  int primary_queries() const;
  std::vector<FileDialogRequest> dialogs() const;
  std::vector<std::string> opened_uris() const;

  // Called by the double's windows.
  Status record(const std::string& label, const std::string& op, const std::string& arg);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Window>> windows_;
  std::vector<WindowOp> ops_;
  std::vector<WindowAttributes> built_;
  std::vector<Delivery> deliveries_;
  int primary_queries_ = 0;
  std::vector<FileDialogRequest> dialogs_;
  std::vector<std::string> opened_uris_;
};

}  // namespace corvella::platform::testing

/*
 * The in-memory desktop that tests drive the platform with. Each window it hands out is a
 * FakeWindow that sends every operation back through record, which logs it as a WindowOp and fails
 * it when op_errors names that operation. Calls that consult a test-set error field check it
 * first, and only build_window, deliver and open_uri skip recording when it is set. Every method
 * that touches the logs takes mu_, and the accessors return copies, so a test can read them while
 * worker threads call in.
 */
#include "platform/testing/fake_backend.hpp"

namespace corvella::platform::testing {
namespace {

// The window keeps a plain reference to its backend, so no window may be used after the
// FakeBackend is gone.
class FakeWindow : public Window {
 public:
  FakeWindow(FakeBackend& backend, std::string label) : backend_(backend), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }

  Status unminimize() override { return backend_.record(label_, "unminimize", ""); }
  Status show() override { return backend_.record(label_, "show", ""); }
  Status set_focus() override { return backend_.record(label_, "set_focus", ""); }
  Status set_decorations(bool on) override { return backend_.record(label_, "set_decorations", flag(on)); }
  Status set_fullscreen(bool on) override { return backend_.record(label_, "set_fullscreen", flag(on)); }
  Status set_position(PhysicalPosition p) override {
    // A position of {1920, 0} is recorded as the argument "1920,0"; a size of 800 by 600 as
    // "800x600".
    return backend_.record(label_, "set_position", std::to_string(p.x) + "," + std::to_string(p.y));
  }
  Status set_size(PhysicalSize s) override {
    return backend_.record(label_, "set_size", std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  Status set_always_on_top(bool on) override { return backend_.record(label_, "set_always_on_top", flag(on)); }

 private:
  // set_fullscreen(true) records the argument "true".
  static std::string flag(bool on) { return on ? "true" : "false"; }
  FakeBackend& backend_;
  std::string label_;
};

}  // namespace

std::shared_ptr<Window> FakeBackend::get_window(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<Window>> FakeBackend::build_window(const WindowAttributes& attributes) {
  std::lock_guard lock(mu_);
  // A failing build is checked before anything is recorded, so built() and ops() show no trace of
  // it.
  if (build_error) return Error{*build_error};
  built_.push_back(attributes);
  ops_.push_back({attributes.label, "build", attributes.url});
  auto window = std::make_shared<FakeWindow>(*this, attributes.label);
  // When build_registers_window is false the window still works and records its operations, but
  // get_window cannot find it. A repeated label replaces the earlier window.
  if (build_registers_window) windows_[attributes.label] = window;
  return std::shared_ptr<Window>(window);
}

Result<std::vector<MonitorRecord>> FakeBackend::available_monitors() {
  std::lock_guard lock(mu_);
  if (monitors_error) return Error{*monitors_error};
  return monitors;
}

Result<std::optional<MonitorRecord>> FakeBackend::primary_monitor() {
  std::lock_guard lock(mu_);
  // Counted before the error check, so failed queries count too.
  ++primary_queries_;
  if (primary_error) return Error{*primary_error};
  return primary;
}

Status FakeBackend::deliver(Delivery delivery) {
  std::lock_guard lock(mu_);
  if (deliver_error) return Error{*deliver_error};
  // The global deliver_error wins over a label's own failure. A failed delivery is not kept.
  if (auto it = deliver_errors_by_label.find(delivery.webview_label); it != deliver_errors_by_label.end()) {
    return Error{it->second};
  }
  deliveries_.push_back(std::move(delivery));
  return ok_status();
}

Result<std::filesystem::path> FakeBackend::resource_dir() {
  // Unlike most members, this reads its setting without taking mu_.
  if (resource_directory) return *resource_directory;
  return Error{"resource folder unknown"};
}

Status FakeBackend::spawn_detached(std::function<void()> body) {
  if (spawn_error) return Error{*spawn_error};
  // Without a set failure, the base Backend's own spawn_detached runs the body.
  return Backend::spawn_detached(std::move(body));
}

void FakeBackend::pick_files(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) {
  {
    std::lock_guard lock(mu_);
    // The request is logged even if the dialog is then torn down. The lock ends here so that done
    // can call back into the double, for example dialogs(), without locking mu_ twice.
    dialogs_.push_back(request);
  }
  // A torn-down dialog never calls done; the callback is dropped with this call.
  if (dialog_torn_down) return;
  // With no dialog_answer set, the answer is an empty path list.
  done(dialog_answer ? dialog_answer(request) : FileDialogAnswer(std::vector<std::string>{}));
}

Status FakeBackend::open_uri(const std::string& uri) {
  std::lock_guard lock(mu_);
  if (open_uri_error) return Error{*open_uri_error};
  opened_uris_.push_back(uri);
  return ok_status();
}

std::vector<FileDialogRequest> FakeBackend::dialogs() const {
  std::lock_guard lock(mu_);
  return dialogs_;
}

std::vector<std::string> FakeBackend::opened_uris() const {
  std::lock_guard lock(mu_);
  return opened_uris_;
}

void FakeBackend::add_window(const std::string& label) {
  std::lock_guard lock(mu_);
  windows_[label] = std::make_shared<FakeWindow>(*this, label);
}

void FakeBackend::close_window(const std::string& label) {
  std::lock_guard lock(mu_);
  // Only the lookup is forgotten; anyone still holding the window can keep calling it.
  windows_.erase(label);
}

std::vector<WindowOp> FakeBackend::ops() const {
  std::lock_guard lock(mu_);
  return ops_;
}

std::vector<WindowAttributes> FakeBackend::built() const {
  std::lock_guard lock(mu_);
  return built_;
}

std::vector<Delivery> FakeBackend::deliveries() const {
  std::lock_guard lock(mu_);
  return deliveries_;
}

// Dialog requests, opened URIs and the primary-query count survive this.
void FakeBackend::clear_records() {
  std::lock_guard lock(mu_);
  ops_.clear();
  built_.clear();
  deliveries_.clear();
}

int FakeBackend::primary_queries() const {
  std::lock_guard lock(mu_);
  return primary_queries_;
}

Status FakeBackend::record(const std::string& label, const std::string& op, const std::string& arg) {
  std::lock_guard lock(mu_);
  // The operation is logged before the failure lookup, so a failing operation still appears in
  // ops().
  ops_.push_back({label, op, arg});
  auto it = op_errors.find(op);
  if (it != op_errors.end()) return Error{it->second};
  return ok_status();
}

}  // namespace corvella::platform::testing

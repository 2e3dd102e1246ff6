#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/backend.hpp"

namespace corvella::platform::gtk {

struct ServedAsset {
  std::vector<uint8_t> body;
  std::string content_type;
};

struct GtkPlatformConfig {
  std::string application_id;
  std::string product_name;
  // Answers every request the web views make to the application origin.
  std::function<ServedAsset(std::string_view path)> serve_asset;
  // 16 x 16 RGBA, not premultiplied, rows top to bottom (1,024 bytes); empty: none.
  std::vector<uint8_t> default_icon_rgba;
};

// Forces the X11 backend and initialises GTK. Must run on the main thread
// before anything else touches GTK; false when no display can be opened.
bool init_toolkit();

struct Shell;

// The desktop backend: GTK windows, WebKit views, the asset scheme and the
// page bridge. Create it on the main thread after init_toolkit(). Each of
// its jobs is a file of its own beside this one; this one wires them to the
// Backend interface.
class GtkBackend : public Backend {
 public:
  explicit GtkBackend(GtkPlatformConfig config);
  ~GtkBackend() override;

  // The application whose command channel and listeners the pages use.
  void attach(const AppHandle& app);

  // Runs the event loop until the last window closes; the loop's exit code.
  int run_loop(std::function<void()> on_ready);

  std::shared_ptr<Window> get_window(const std::string& label) override;
  Result<std::shared_ptr<Window>> build_window(const WindowAttributes& attributes) override;
  Result<std::vector<MonitorRecord>> available_monitors() override;
  Result<std::optional<MonitorRecord>> primary_monitor() override;
  Status deliver(Delivery delivery) override;
  Result<std::filesystem::path> resource_dir() override;
  void pick_files(FileDialogRequest request, std::function<void(FileDialogAnswer)> done) override;
  Status open_uri(const std::string& uri) override;

 private:
  std::shared_ptr<Shell> shell_;
};

}  // namespace corvella::platform::gtk

// The process entry: start-up wired to the GTK desktop.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "lib/assets.hpp"
#include "lib/startup.hpp"
#include "platform/fatal.hpp"
#include "platform/gtk/gtk_backend.hpp"

namespace corvella_lib {

AssetSet builtin_asset_set() {
  static const std::map<std::string, std::vector<std::string>> kNoPageHashes;
  return AssetSet{EMBEDDED_ASSETS, ASSET_SCRIPT_HASHES, &kNoPageHashes};
}

}  // namespace corvella_lib

namespace {

using corvella::platform::AppBuilder;
using corvella::platform::AppHandle;
using corvella::platform::Error;
using corvella::platform::Result;
namespace gtk = corvella::platform::gtk;

std::shared_ptr<gtk::GtkBackend> g_backend;

Result<AppHandle> build_app(AppBuilder& builder, corvella_lib::BuiltinConfig& config) {
  if (!gtk::init_toolkit()) {
    return Error{"Gtk(\"cannot open display: " + std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") +
                 "\")"};
  }
  gtk::GtkPlatformConfig platform;
  platform.application_id = config.config.identifier;
  platform.product_name = config.config.product_name;
  platform.default_icon_rgba = config.default_window_icon;
  const corvella_lib::AssetSet* assets = config.asset_source.get();
  platform.serve_asset = [assets](std::string_view path) {
    auto response = corvella_lib::resolve_asset_request(assets->embedded_assets, path);
    return gtk::ServedAsset{std::move(response.body), std::move(response.content_type)};
  };
  g_backend = std::make_shared<gtk::GtkBackend>(std::move(platform));
  builder.permissions(config.permissions);
  AppHandle app = builder.build(g_backend);
  g_backend->attach(app);
  return app;
}

int run_loop(const AppHandle&, std::function<void()> on_ready) {
  return g_backend->run_loop([on_ready = std::move(on_ready)] {
    try {
      on_ready();
    } catch (const corvella::platform::FatalError&) {
      // Reported where it was raised; the loop can't unwind through GTK.
      std::fflush(nullptr);
      std::_Exit(101);
    }
  });
}

}  // namespace

int main() {
  // A write to a sidecar that has gone must fail with EPIPE, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  corvella_lib::StartupPlatform platform;
  platform.assets = corvella_lib::builtin_asset_set();
  platform.build_app = &build_app;
  platform.run_loop = &run_loop;
  const int code = corvella_lib::run_application(std::move(platform));
  // Detached reader and burst threads may still run: end here, without
  // static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}

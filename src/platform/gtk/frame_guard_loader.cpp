/*
 * Points the web context's extension directory at web-extensions beside the executable, found
 * through /proc/self/exe, and warns on standard error when the guard library is not in it.
 */
#include "platform/gtk/frame_guard_loader.hpp"

#include <cstdio>
#include <filesystem>

namespace corvella::platform::gtk {

void load_frame_guard(WebKitWebContext* context) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto folder = exe.parent_path() / "web-extensions";
  // A failed read of the link is reported the same way, and the directory is still set below.
  if (ec || !std::filesystem::exists(folder / "libcorvella-frame-guard.so", ec)) {
    std::fprintf(stderr, "Corvella: %s holds no frame guard; frames inside the page could reach the bridge\n",
                 folder.c_str());
  }
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

}  // namespace corvella::platform::gtk

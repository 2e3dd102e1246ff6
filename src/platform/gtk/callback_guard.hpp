#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/fatal.hpp"

namespace corvella::platform::gtk {

// Runs a step of a GTK or WebKit callback. No C++ exception may unwind into
// the toolkit: a fatal error ends the process as it would on the main
// thread; anything else ends the step only, and is reported on standard
// error under the callback's name.
template <class F>
void guarded(const char* callback, F&& step) noexcept {
  try {
    step();
  } catch (const FatalError&) {
    // Reported where it was raised.
    std::fflush(nullptr);
    std::_Exit(101);
  } catch (...) {
    report_caught(callback);
  }
}

}  // namespace corvella::platform::gtk

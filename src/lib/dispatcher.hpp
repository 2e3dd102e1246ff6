#pragma once

#include "lib/prompter_window.hpp"
#include "platform/invoke.hpp"

namespace corvella_lib {

// The application's one command handler: matches the command name exactly,
// obtains the inputs in a fixed order, runs the command (the two window-
// placing ones as tasks on the async runtime) and answers the invoke.
// Returns false, without answering, for a name it doesn't know.
bool dispatch_command(corvella::platform::Invoke&& invoke);

// The same dispatcher with the window commands' pauses handed in, so that
// tests can run placements and bursts without waiting for real.
class CommandDispatcher {
 public:
  CommandDispatcher() = default;
  explicit CommandDispatcher(WindowCommandPauses pauses) : pauses_(std::move(pauses)) {}

  bool operator()(corvella::platform::Invoke&& invoke) const;

 private:
  WindowCommandPauses pauses_;
};

}  // namespace corvella_lib

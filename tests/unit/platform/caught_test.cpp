#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/task_runtime.hpp"

namespace corvella::platform {
namespace {

// A failure that escapes a task has nowhere else to go: it is said on
// standard error under the callback's name, and the worker lives on.
TEST(CaughtFailures, ATaskThatThrowsIsReportedAndTheWorkerGoesOn) {
  TaskRuntime tasks(1);
  ::testing::internal::CaptureStderr();
  tasks.spawn([] { throw std::runtime_error("the monitor list went away"); });
  tasks.spawn([] { throw 7; });
  tasks.wait_idle();
  bool ran_after = false;
  tasks.spawn([&] { ran_after = true; });
  tasks.wait_idle();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Corvella: a task of the async runtime failed: the monitor list went away\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("Corvella: a task of the async runtime failed: an exception that is not a std::exception\n"),
            std::string::npos)
      << said;
  EXPECT_TRUE(ran_after);
}

}  // namespace
}  // namespace corvella::platform

/*
 * Registers the harness's IgnoreSigpipe environment with gtest during static initialization, for
 * every test here.
 */
#include "asr/asr_harness.hpp"

namespace {
[[maybe_unused]] ::testing::Environment* const kIgnoreSigpipe =
    ::testing::AddGlobalTestEnvironment(new corvella_lib::asr::testing::IgnoreSigpipe);
}  // namespace

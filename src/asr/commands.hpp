#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "platform/result.hpp"

namespace corvella_lib::asr {

struct AsrState;  // asr_state.hpp

using corvella::platform::AppHandle;
using corvella::platform::Result;
using corvella::platform::Status;

// The speech commands as the dispatcher calls them; every error is the
// text the page receives.
Status asr_start(const AppHandle& app, AsrState& state, const std::string& model_path,
                 std::optional<int32_t> device_index);
void asr_stop(AsrState& state);
Status asr_list_devices(const AppHandle& app, AsrState& state);
Status asr_send(AsrState& state, const nlohmann::json& command);
Result<std::string> resolve_default_model_path(const AppHandle& app);

}  // namespace corvella_lib::asr

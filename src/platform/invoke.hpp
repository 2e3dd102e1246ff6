#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvella::platform {

class App;
using AppHandle = std::shared_ptr<App>;
using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

// What the page's pending call settles with: the JSON text of the result,
// or, on failure, the JSON text of the error value. A result of raw bytes
// (a whole-file read) is kept as bytes, never as a JSON list of numbers; the
// page gets it as a Uint8Array.
struct InvokeResponse {
  bool ok = true;
  std::string json;
  std::shared_ptr<const Bytes> bytes;  // set: the result is these bytes, `json` unused
};

// Answers a responder that goes without having been answered.
inline constexpr const char* kNoAnswerText =
    "The command ended without an answer: its window, dialog or task went away first";

// One-shot answer slot shared with the channel: the first answer consumes
// it, later ones are refused.
class Responder {
 public:
  using Sink = std::function<void(InvokeResponse)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  // The page's promise and whatever the sink holds for it would otherwise
  // wait for ever: a responder that goes unanswered answers with an error.
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Returns false when an answer was given already.
  bool respond(InvokeResponse response) {
    if (answered_.exchange(true)) return false;
    Sink sink = std::move(sink_);
    if (sink) sink(std::move(response));
    return true;
  }
  bool resolve_json(std::string json_text) { return respond({true, std::move(json_text), nullptr}); }
  bool resolve_bytes(Bytes bytes) {
    return respond({true, std::string(), std::make_shared<const Bytes>(std::move(bytes))});
  }
  // The error value is a JSON string holding the text.
  bool reject(const std::string& message);

  bool answered() const { return answered_.load(); }

 private:
  std::atomic<bool> answered_{false};
  Sink sink_;
};

// One call of a native command by a page.
struct Invoke {
  std::string command;
  std::variant<Json, Bytes> payload = Json::object();
  std::string window_label;  // the calling web view's window
  std::string webview_label;
  std::string origin;  // the calling document's, as its web view reports it
  AppHandle app;
  std::shared_ptr<Responder> responder;

  bool has_bytes_payload() const { return payload.index() == 1; }
};

// The one command handler: answers (or hands on) an invoke and reports
// whether it took it. An invoke it does not take is answered by the channel.
using CommandHandler = std::function<bool(Invoke&&)>;

}  // namespace corvella::platform

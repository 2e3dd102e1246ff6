#include "platform/invoke.hpp"

#include "json/compact_writer.hpp"

namespace corvella::platform {

bool Responder::reject(const std::string& message) {
  std::string text;
  json::write_string(text, message);
  return respond({false, std::move(text), nullptr});
}

}  // namespace corvella::platform

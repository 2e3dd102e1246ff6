#include "platform/invoke.hpp"

#include "json/compact_writer.hpp"
#include "platform/fatal.hpp"

namespace corvella::platform {

bool Responder::reject(const std::string& message) {
  std::string text;
  json::write_string(text, message);
  return respond({false, std::move(text), nullptr});
}

Responder::~Responder() {
  if (answered()) return;
  // A destructor must not throw; an answer that can't be given is lost.
  try {
    reject(kNoAnswerText);
  } catch (...) {
    report_caught("the answer of a responder that went unanswered");
  }
}

}  // namespace corvella::platform

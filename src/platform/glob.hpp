#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::platform {

// A glob compiled once and matched against a whole text, letter case kept.
// "*" matches any run of bytes, "/" included (a URL pattern such as
// "https://*" must reach past the first slash); "?" matches one character;
// a backslash takes the next character literally.
class Glob {
 public:
  // nullopt when the pattern ends in a lone backslash.
  static std::optional<Glob> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

 private:
  enum class Kind { Literal, AnyRun, OneChar };
  struct Token {
    Kind kind;
    std::string text;
  };

  bool match_from(std::size_t token, std::string_view text) const;

  std::string pattern_;
  std::vector<Token> tokens_;
};

}  // namespace corvella::platform

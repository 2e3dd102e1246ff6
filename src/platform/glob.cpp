/*
 * Compiles a glob into literal, one-character and any-run tokens and matches a whole text against
 * them by backtracking. compile merges neighbouring literal characters, escaped ones included,
 * into one token and folds runs of stars into one. match_from consumes tokens in order, and an
 * AnyRun tries each remaining suffix against the tokens after it.
 */
#include "platform/glob.hpp"

namespace corvella::platform {
namespace {

// Bytes in the UTF-8 sequence that starts with `lead` (1 for a stray byte, so
// matching always advances).
std::size_t sequence_length(unsigned char lead) {
  // Lead bytes 0x80–0xC1 and 0xF5–0xFF count as 1; for example "é" (lead 0xC3) counts 2.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::optional<Glob> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.pattern_ = std::string(pattern);
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) glob.tokens_.push_back({Kind::Literal, std::move(literal)});
    literal.clear();
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // A backslash with nothing after it makes the whole pattern invalid.
      if (i + 1 == pattern.size()) return std::nullopt;
      // The escaped character joins the literal even when it is "*", "?" or "\\".
      literal.push_back(pattern[++i]);
    } else if (c == '*') {
      flush();
      // Runs of stars mean what one star means; keeping one bounds the backtracking.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Kind::AnyRun) glob.tokens_.push_back({Kind::AnyRun, {}});
    } else if (c == '?') {
      flush();
      glob.tokens_.push_back({Kind::OneChar, {}});
    } else {
      literal.push_back(c);
    }
  }
  flush();
  return glob;
}

bool Glob::matches(std::string_view text) const { return match_from(0, text); }

bool Glob::match_from(std::size_t token, std::string_view text) const {
  for (; token < tokens_.size(); ++token) {
    const Token& t = tokens_[token];
    switch (t.kind) {
      case Kind::Literal:
        // The literal must match at the very front of what is left, byte for byte.
        if (!text.starts_with(t.text)) return false;
        text.remove_prefix(t.text.size());
        break;
      case Kind::OneChar: {
        if (text.empty()) return false;
        const std::size_t n = sequence_length(static_cast<unsigned char>(text.front()));
        // A sequence cut off at the end of the text takes only the bytes that remain.
        text.remove_prefix(n <= text.size() ? n : text.size());
        break;
      }
      case Kind::AnyRun: {
        // A trailing star accepts whatever is left, even nothing.
        if (token + 1 == tokens_.size()) return true;
        // For "a*c" against "abbc" the text left is "bbc"; skips 0 and 1 fail, and skip 2 leaves
        // "c", which matches.
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
          if (match_from(token + 1, text.substr(skip))) return true;
        }
        return false;
      }
    }
  }
  // Every token is used up; leftover text means the pattern matched only a prefix.
  return text.empty();
}

}  // namespace corvella::platform

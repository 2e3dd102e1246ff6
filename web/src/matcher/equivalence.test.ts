// The optimised matcher against the plain one in ./testing, on random scripts
// and random speech: every answer and every piece of follow state must agree.

import { describe, expect, it, vi } from "vitest";
import {
  LiteralMatcher,
  literalNormalizeText,
  literalPhraseSimilarity,
  literalTokenizeWords,
  literalWordSimilarity,
  literalWordsMatch,
} from "./testing/literalMatcher";
import { VoiceMatcher, normalizeText, phraseSimilarity, tokenizeWords, wordSimilarity, wordsMatch } from "./index";
import { levenshtein, withinDistance } from "./words";
import { seeded } from "./testing/seededRandom";


// Near neighbours on purpose: prefixes, one-letter slips, apostrophe twins,
// stop words and short words, so every branch of the rules is reached.
const VOCABULARY = [
  "speaking", "speakers", "speak", "speaks", "thinking", "thanking", "compute", "commute", "cannon", "canyon",
  "kitchen", "kitten", "voice", "voices", "walk", "walking", "walked", "communication", "communicatoin",
  "prompter", "promoter", "teleprompter", "don't", "dont", "its", "it's", "run", "running", "display",
  "displays", "second", "seconds", "script", "scripts", "listening", "listen", "return", "returns",
  "the", "a", "to", "of", "and", "you", "your", "we", "is", "it", "i", "am", "yes", "no", "so",
  "corvella", "orvane", "mirror", "mirrors", "glass", "follow", "follows", "follower", "ad", "lib",
  "anytime", "welcome", "abcdefgh", "abcdefgi", "abcdefgj", "x", "xy", "xyz", "'n'", "'", "snake_case",
];
const PUNCTUATION = [",", ";", ":", ".", "!", "?", " -", " \u2014", " \u2013", "...", ""];
const SPACES = [" ", " ", " ", "\n", "  ", "\t", "\u00a0"];

function pick<T>(random: () => number, list: readonly T[]): T {
  return list[Math.floor(random() * list.length)];
}

function capitalise(word: string, random: () => number): string {
  return random() < 0.2 ? word.charAt(0).toUpperCase() + word.slice(1) : word;
}

function randomScript(random: () => number): string {
  const paragraphs: string[] = [];
  const paragraphCount = 1 + Math.floor(random() * 4);
  for (let p = 0; p < paragraphCount; p++) {
    let text = "";
    const words = 1 + Math.floor(random() * 40);
    for (let w = 0; w < words; w++) {
      text += capitalise(pick(random, VOCABULARY), random);
      if (random() < 0.25) text += pick(random, PUNCTUATION);
      if (w < words - 1) text += random() < 0.05 ? "-" : pick(random, SPACES);
    }
    paragraphs.push(text);
  }
  return paragraphs.join(random() < 0.5 ? "\n\n" : "\r\n \r\n");
}

function randomSpeech(random: () => number, words: readonly string[], position: number): string[] {
  const length = 1 + Math.floor(random() * (random() < 0.1 ? 50 : 14));
  const spoken: string[] = [];
  const from = Math.max(0, position + Math.floor(random() * 30) - 8);
  for (let i = 0; i < length; i++) {
    const roll = random();
    if (roll < 0.55 && from + i < words.length) spoken.push(words[from + i]);
    else spoken.push(pick(random, VOCABULARY));
  }
  return spoken;
}

function followState(m: VoiceMatcher | LiteralMatcher) {
  return {
    position: m.currentPosition,
    fragment: m.currentFragment,
    marked: [...m.matchedPositions],
    lastOnScriptAt: m.lastOnScriptAt,
    adLibbing: m.adLibbing,
  };
}

describe("the optimised matcher against the plain one", () => {
  it("bounds the distance exactly", () => {
    const random = seeded(11);
    const randomWord = () => Array.from({ length: Math.floor(random() * 13) }, () => pick(random, ["a", "b", "c", "'"])).join("");
    for (let i = 0; i < 20000; i++) {
      const a = randomWord();
      const b = random() < 0.3 ? a.slice(1) + pick(random, ["a", "b"]) : randomWord();
      const limit = Math.floor(random() * 5);
      const distance = levenshtein(a, b);
      expect([a, b, limit, withinDistance(a, b, limit)]).toEqual([a, b, limit, distance <= limit]);
    }
  });

  it("agrees on the word rules for random words and texts", () => {
    const random = seeded(7);
    for (let i = 0; i < 3000; i++) {
      const a = pick(random, VOCABULARY);
      const b = random() < 0.5 ? pick(random, VOCABULARY) : a.slice(0, Math.floor(random() * a.length)) + pick(random, ["", "s", "x", "'"]);
      expect([wordSimilarity(a, b), wordsMatch(a, b)]).toEqual([literalWordSimilarity(a, b), literalWordsMatch(a, b)]);
    }
    for (let i = 0; i < 400; i++) {
      const text = randomScript(random);
      expect([normalizeText(text), tokenizeWords(text)]).toEqual([literalNormalizeText(text), literalTokenizeWords(text)]);
      // Up to 40 distinct spoken tokens: past the width of the bit masks too.
      const spoken = randomSpeech(random, tokenizeWords(text), 0).concat(random() < 0.2 ? tokenizeWords(randomScript(random)) : []);
      const script = tokenizeWords(text).slice(0, 1 + Math.floor(random() * 12)).join(" ");
      expect(phraseSimilarity(spoken.join(" "), script)).toBe(literalPhraseSimilarity(spoken.join(" "), script));
    }
  });

  it("agrees on fragments, fragment searches and every update of random sessions", () => {
    const random = seeded(2024);
    let updates = 0;
    for (let session = 0; session < 300; session++) {
      const options =
        random() < 0.7
          ? {}
          : {
              spokenWindow: pick(random, [0, 3, 10, 40]),
              maxAdvancePerUpdate: pick(random, [0, 4, 9]),
              maxJump: pick(random, [0, 18, 60]),
              matchThreshold: pick(random, [0, 50, 70]),
              resumeLookahead: pick(random, [5, 40]),
              adLibHoldMs: pick(random, [0, 1200]),
            };
      const script = randomScript(random);
      vi.spyOn(Date, "now").mockReturnValue(session * 10);
      const fast = new VoiceMatcher(options);
      fast.setScript(script);
      const plain = new LiteralMatcher(options);
      plain.setScript(script, session * 10);
      expect(fast.fragments).toEqual(plain.fragments);
      expect(fast.words).toEqual(plain.words);

      let now = session * 10;
      for (let step = 0; step < 30; step++) {
        now += Math.floor(random() * 900);
        const roll = random();
        if (roll < 0.05) {
          // A seek written from outside: the fragment stays behind.
          const to = Math.floor(random() * (fast.words.length + 2));
          fast.currentPosition = to;
          plain.currentPosition = to;
        } else if (roll < 0.08) {
          vi.mocked(Date.now).mockReturnValue(now);
          fast.reset();
          plain.reset(now);
        } else if (roll < 0.4) {
          const text = randomSpeech(random, fast.words, fast.currentPosition).join(pick(random, [" ", ", ", "-", "  "]));
          expect(fast.matchPartial(text, now)).toEqual(plain.matchPartial(text, now));
          expect(fast.findBestFragment(text)).toEqual(plain.findBestFragment(text));
          updates++;
        } else {
          const tokens = randomSpeech(random, fast.words, fast.currentPosition);
          expect(fast.matchWords(tokens, now)).toEqual(plain.matchWords(tokens, now));
          updates++;
        }
        expect(followState(fast)).toEqual(followState(plain));
      }
    }
    expect(updates).toBeGreaterThan(6000);
  }, 60_000);
});

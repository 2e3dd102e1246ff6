import { describe, expect, it } from "vitest";
import { STOP_WORDS, normalizeText, phraseSimilarity, tokenizeWords, wordSimilarity, wordsMatch } from "./index";

describe("tokenizeWords and normalizeText", () => {
  it.each([
    ["Rock 'n' roll \u2014 it's caf\u00e9-time!", ["rock", "'n'", "roll", "it's", "caf", "time"], "rock 'n' roll it's caftime"],
    ["3.14", ["3", "14"], "314"],
    ["snake_case", ["snake_case"], "snake_case"],
    ["don\u2019t", ["don", "t"], "dont"],
    ["na\u00efve", ["na", "ve"], "nave"],
    ["well-known ad-lib", ["well", "known", "ad", "lib"], "wellknown adlib"],
    ["  ?!, \u2014 ... \t\n", [], ""],
    ["", [], ""],
    ["' lone", ["'", "lone"], "' lone"],
    // Lower-casing is the default mapping: Kelvin sign to k, dotted I to i + a combining dot.
    ["\u212Aelvin \u0130stanbul", ["kelvin", "i", "stanbul"], "kelvin istanbul"],
    // Other non-ASCII letters never become word characters, even upper-cased ones.
    ["\u00C9COLE STRASSE", ["cole", "strasse"], "cole strasse"],
  ])("%j", (text, tokens, normalized) => {
    expect(tokenizeWords(text)).toEqual(tokens);
    expect(normalizeText(text)).toBe(normalized);
  });

  it("turns any run of the white-space set into one space and trims it", () => {
    const spaces = ["\t", "\n", "\v", "\f", "\r", " ", "\u00a0", "\u1680", "\u2000", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000", "\ufeff"];
    expect(normalizeText(spaces.join("") + "one" + spaces.join("") + "two" + spaces.join(""))).toBe("one two");
    // Not white space: deleted rather than turned into a space.
    expect(normalizeText("one\u200btwo\u0085three\u180efour")).toBe("onetwothreefour");
  });

  it("has the 44 stop words", () => {
    expect(STOP_WORDS.size).toBe(44);
    for (const word of ["a", "the", "yes", "your", "am"]) expect(STOP_WORDS.has(word)).toBe(true);
    expect(STOP_WORDS.has("corvella")).toBe(false);
  });
});

describe("wordSimilarity", () => {
  it.each([
    ["speaking", "speakers", 63],
    ["thinking", "thanking", 88],
    ["compute", "commute", 86],
    ["cannon", "canyon", 83],
    ["kitchen", "kitten", 71],
    ["voice", "voices", 83],
    ["walk", "walking", 57],
    ["communication", "communicatoin", 85],
    ["", "", 100],
    ["", "word", 0],
    ["word", "", 0],
    ["'", "''", 100],
    ["don't", "dont", 100],
    ["its", "it's", 100],
    ["abc", "xyz", 0],
    ["prompter", "promoter", 88],
  ])("%s / %s gives %i", (a, b, expected) => {
    expect(wordSimilarity(a, b)).toBe(expected);
    expect(wordSimilarity(b, a)).toBe(expected);
  });
});

describe("phraseSimilarity", () => {
  it.each([
    ["your voice as you speak", "this teleprompter follows your voice as you speak", 85],
    ["thanking you all", "thinking of you all", 84],
    ["abcdefgh abcdefgi abcdefgj abcdefgk abcdefgl", "abcdefgh", 112],
    ["", "anything", 0],
    ["anything", "", 0],
    ["?! \u2014", "words here", 0],
    ["words here", "...", 0],
    ["the same text", "the same text", 100],
    ["The SAME, text!", "the same text the", 100],
  ])("%j against %j gives %i", (spoken, script, expected) => {
    expect(phraseSimilarity(spoken, script)).toBe(expected);
  });

  it("counts coverage over the spoken side when both sets are the same size", () => {
    // Both spoken tokens are fuzzy hits on aaaaaab (86): H = 1.2, U = 2.8.
    // Coverage over the spoken side is 2/2 (77); over the script side it would be 1/2 (47).
    expect(phraseSimilarity("aaaaaaa aaaaaac", "aaaaaab yyy")).toBe(77);
    // Three fuzzy spoken tokens against one script token: coverage is over the
    // (smaller) script side, 1 of 1; H = 1.8, U = 2.2.
    expect(phraseSimilarity("aaaaaaa aaaaaac aaaaaad", "aaaaaab")).toBe(93);
  });

  it("rounds the double as computed: 52.4999... (52.5 in exact arithmetic) gives 52", () => {
    // Three fuzzy hits on aaaaaab: H = 0.6 + 0.6 + 0.6, U = 5 - H; coverage 1 of the 2 script tokens.
    expect(phraseSimilarity("aaaaaaa aaaaaac aaaaaad", "aaaaaab zzz")).toBe(52);
  });

  it("weighs overlap against coverage", () => {
    // H = 1, U = 9, overlap 1/9; coverage 1/3: (0.0444... + 0.2) * 100 = 24.44...
    expect(phraseSimilarity("alpha beta gamma", "alpha one two three four five six")).toBe(24);
  });
});

describe("wordsMatch", () => {
  it.each([
    ["its", "it's", false],
    ["dont", "don't", true],
    ["walk", "walking", true],
    ["walking", "walk", true],
    ["voice", "voices", true],
    ["voices", "voice", true],
    ["run", "running", false],
    ["running", "run", false],
    ["compute", "commute", true],
    ["prompter", "promoter", true],
    ["cannon", "canyon", false],
    ["communication", "communicatoin", false],
    ["same", "same", true],
    ["a", "a", true],
    ["adlib", "ad", false],
    ["adlib", "lib", false],
  ])("%s / %s is %s", (spoken, script, expected) => {
    expect(wordsMatch(spoken, script)).toBe(expected);
  });
});

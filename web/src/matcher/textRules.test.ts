// The text rules walk a text once; the patterns they replaced backtracked
// over long white-space runs. On hostile texts and on random ones over the
// characters the rules care about, every rule must give exactly what the
// patterns gave. (How the time grows with the length is measured in
// bench/textRules.bench.ts and bench/import_whitespace.py, not here.)

import { describe, expect, it } from "vitest";
import { buildFragments, splitClauses, splitParagraphs, splitSentences } from "./fragments";
import { isBlank, normalizeText, trimSpace } from "./words";
import {
  hostileTexts,
  randomRuleTexts,
  regexBuildFragments,
  regexIsBlank,
  regexNormalizeText,
  regexSplitClauses,
  regexSplitParagraphs,
  regexSplitSentences,
  regexTrimSpace,
} from "./testing/regexTextRules";

const RULES: Array<[name: string, linear: (text: string) => unknown, pattern: (text: string) => unknown]> = [
  ["trimSpace", trimSpace, regexTrimSpace],
  ["isBlank", isBlank, regexIsBlank],
  ["normalizeText", normalizeText, regexNormalizeText],
  ["splitParagraphs", splitParagraphs, regexSplitParagraphs],
  ["splitSentences", splitSentences, regexSplitSentences],
  ["splitClauses", splitClauses, regexSplitClauses],
  ["buildFragments", buildFragments, regexBuildFragments],
];

describe.each(RULES)("%s", (_rule, linear, pattern) => {
  it.each(hostileTexts(48))("gives what the pattern gave on %s", (_name, text) => {
    expect(linear(text)).toEqual(pattern(text));
  });

  it("gives what the pattern gave on 3,000 random texts", () => {
    for (const text of randomRuleTexts(3000)) expect([text, linear(text)]).toEqual([text, pattern(text)]);
  });
});

describe("the linear rules on the hostile texts", () => {
  it.each<[string, string, string[]]>([
    ["a run between words is kept inside", `a${" ".repeat(5)}b`, ["a     b"]],
    ["white space before a dash goes with the break", "one two   \u2014 three", ["one two", "three"]],
    ["white space before anything else stays", "one   x, two", ["one   x", "two"]],
  ])("splitClauses: %s", (_name, text, expected) => {
    expect(splitClauses(text)).toEqual(expected);
  });

  it("splitParagraphs cuts from the first line feed to the last one of a white-space run", () => {
    expect(splitParagraphs("one\n \r\n\t\n  two\nthree")).toEqual(["one", "  two\nthree"]);
  });
});

// The text rules as they were written first, as regular expressions over the
// white-space set: trimming, the blank test, cutting a script into fragments
// and folding the PDF page join. They backtrack over long white-space runs,
// so the page no longer uses them; tests keep them to check on small texts
// that the linear rules give exactly the same answers.

import { WHITE_SPACE_CLASS } from "../words";
import { buildFragments, type ScriptFragment } from "../fragments";
import { seeded } from "./seededRandom";

const EDGE_SPACE = new RegExp(`^[${WHITE_SPACE_CLASS}]+|[${WHITE_SPACE_CLASS}]+$`, "g");
const BLANK = new RegExp(`^[${WHITE_SPACE_CLASS}]*$`);
const PARAGRAPH_BREAK = new RegExp(`\\n[${WHITE_SPACE_CLASS}]*\\n`);
const CLAUSE_BREAK = new RegExp(
  `[,;:][${WHITE_SPACE_CLASS}]+|[${WHITE_SPACE_CLASS}]*[-\\u2013\\u2014][${WHITE_SPACE_CLASS}]+`,
);
const SPACE_UP_TO_LAST_LINE_FEED = new RegExp(`[${WHITE_SPACE_CLASS}]+\\n`, "g");
const NON_WORD_NON_SPACE = new RegExp(`[^A-Za-z0-9_'${WHITE_SPACE_CLASS}]`, "g");
const SPACE_RUN = new RegExp(`[${WHITE_SPACE_CLASS}]+`, "g");
const SENTENCE_BREAK = new RegExp(
  `(?<=[.!?])(?:[${WHITE_SPACE_CLASS}]+|$)|(?<=[.!?])(?=[A-Z])`,
);

export function regexTrimSpace(text: string): string {
  return text.replace(EDGE_SPACE, "");
}

export function regexIsBlank(text: string): boolean {
  return BLANK.test(text);
}

export function regexNormalizeText(text: string): string {
  return regexTrimSpace(text.toLowerCase().replace(NON_WORD_NON_SPACE, "").replace(SPACE_RUN, " "));
}

export function regexSplitParagraphs(text: string): string[] {
  return text.split(PARAGRAPH_BREAK);
}

export function regexSplitSentences(text: string): string[] {
  return text.split(SENTENCE_BREAK);
}

export function regexSplitClauses(text: string): string[] {
  return text.split(CLAUSE_BREAK);
}

export function regexFoldLineBreakRuns(text: string): string {
  return text.replace(SPACE_UP_TO_LAST_LINE_FEED, "\n");
}

export function regexBuildFragments(script: string): ScriptFragment[] {
  return buildFragments(script, {
    trimSpace: regexTrimSpace,
    normalizeText: regexNormalizeText,
    splitParagraphs: regexSplitParagraphs,
    splitSentences: regexSplitSentences,
    splitClauses: regexSplitClauses,
  });
}

/**
 * Texts that make backtracking rules slow, each built around runs of length
 * n: white space in the middle, at the ends, mixed with line feeds and
 * carriage returns, before and after the separators, and long runs of one
 * character that is not white space.
 */
export function hostileTexts(n: number): Array<[name: string, text: string]> {
  const spaces = " ".repeat(n);
  const mixed = " \u00a0\t\u3000\ufeff\u2028".repeat(Math.ceil(n / 6)).slice(0, n);
  return [
    ["spaces between two words", `Before${spaces}after.`],
    ["spaces at both ends", `${spaces}one two three${spaces}`],
    ["spaces only", spaces],
    ["the whole white-space set between words", `a${mixed}b`],
    ["line feeds only", "\n".repeat(n)],
    ["CR LF only", "\r\n".repeat(n)],
    ["spaces then one line feed, between words", `a${spaces}\n${spaces}b`],
    ["spaces and line feeds alternating", `a${" \n".repeat(n)}b`],
    ["a line feed, then spaces to the end", `a b c\n${spaces}`],
    ["two line feeds far apart in spaces", `one\n${spaces}\n${spaces}two`],
    ["spaces before a word, not a dash", `one two${spaces}x three`],
    ["spaces before a dash and white space", `one two${spaces}\u2014 three four`],
    ["spaces before a dash without white space after", `one two${spaces}-three`],
    ["a comma then spaces", `one,${spaces}two, three`],
    ["spaces then a comma", `one${spaces}, two three`],
    ["a sentence end then spaces", `One.${spaces}Two three.${spaces}`],
    ["a run of one letter", "a".repeat(n)],
    ["a run of points", ".".repeat(n)],
    ["a run of commas", ",".repeat(n)],
    ["a run of hyphens", "-".repeat(n)],
    ["a run of hyphens and spaces", "- ".repeat(n)],
    ["a run of one non-ASCII letter", "\u00e9".repeat(n)],
  ];
}

// Every character class the rules tell apart (U+0085 is a near miss: not in
// the white-space set), white space weighted up so runs form next to the
// separators.
const ALPHABET = [
  " ", " ", " ", "\n", "\n", "\r", "\t", "\u00a0", "\u2003", "\u3000", "\ufeff", "\u2028", "\u0085",
  "a", "B", "7", "'", ",", ";", ":", ".", "!", "?", "-", "\u2013", "\u2014", "\u00e9",
];

/** Short random texts over that alphabet, the same on every run. */
export function randomRuleTexts(count: number): string[] {
  const random = seeded(1313);
  const texts: string[] = [];
  for (let k = 0; k < count; k++) {
    let text = "";
    const length = Math.floor(random() * 40);
    for (let i = 0; i < length; i++) text += ALPHABET[Math.floor(random() * ALPHABET.length)];
    texts.push(text);
  }
  return texts;
}

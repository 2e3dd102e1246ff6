// Cutting a script into fragments: short runs of consecutive words inside one
// sentence, clauses gathered until the run holds three words. No separator
// used here holds a word character, so the fragments' word ranges line up
// with `tokenizeWords` of the whole script.

import { isWhiteSpaceCode, normalizeText, tokenizeWords, trimSpace } from "./words";

export interface ScriptFragment {
  readonly text: string;
  readonly normalized: string;
  readonly index: number;
  readonly wordStart: number;
  readonly wordEnd: number;
}

const LINE_FEED = 0x0a;

// The splits below walk the text once, each white-space run looked at once.
// As patterns ("\n\s*\n", "[,;:]\s+|\s*[-–—]\s+") they give the same pieces,
// but the clause pattern rescans a white-space run from every character in
// it, so a long run of spaces inside a sentence took time that grew with the
// square of its length.

function isSpaceAt(text: string, at: number): boolean {
  return at < text.length && isWhiteSpaceCode(text.charCodeAt(at));
}

/** The end of the white-space run that starts at `at` (`at` itself when none does). */
function spaceRunEnd(text: string, at: number): number {
  let end = at;
  while (end < text.length && isWhiteSpaceCode(text.charCodeAt(end))) end++;
  return end;
}

/**
 * Splits at every line feed, white-space run, line feed: a line feed and the
 * white space after it up to the last line feed in that white space.
 */
export function splitParagraphs(text: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  let i = 0;
  while (i < text.length) {
    if (text.charCodeAt(i) !== LINE_FEED) {
      i++;
      continue;
    }
    let lastLineFeed = -1;
    let end = i + 1;
    for (; end < text.length; end++) {
      const code = text.charCodeAt(end);
      if (code === LINE_FEED) lastLineFeed = end;
      else if (!isWhiteSpaceCode(code)) break;
    }
    if (lastLineFeed >= 0) {
      pieces.push(text.slice(start, i));
      start = lastLineFeed + 1;
    }
    // No line feed up to `end` can start another break before it.
    i = end;
  }
  pieces.push(text.slice(start));
  return pieces;
}

function isClausePunctuation(ch: string): boolean {
  return ch === "," || ch === ";" || ch === ":";
}

function isDash(ch: string): boolean {
  return ch === "-" || ch === "\u2013" || ch === "\u2014";
}

/**
 * Splits at ",", ";" or ":" followed by white space, and at a hyphen-minus,
 * en dash or em dash followed by white space, with any white space before the
 * dash going with it.
 */
export function splitClauses(text: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (isClausePunctuation(ch) && isSpaceAt(text, i + 1)) {
      pieces.push(text.slice(start, i));
      start = spaceRunEnd(text, i + 1);
      i = start;
      continue;
    }
    // White space before a dash belongs to the break; white space before
    // anything else does not, from any character of its run.
    const dash = spaceRunEnd(text, i);
    if (dash < text.length && isDash(text[dash]) && isSpaceAt(text, dash + 1)) {
      pieces.push(text.slice(start, i));
      start = spaceRunEnd(text, dash + 1);
      i = start;
      continue;
    }
    i = dash > i ? dash : i + 1;
  }
  pieces.push(text.slice(start));
  return pieces;
}

function isSentenceEnd(ch: string): boolean {
  return ch === "." || ch === "!" || ch === "?";
}

function isCapital(ch: string): boolean {
  return ch >= "A" && ch <= "Z";
}

/**
 * Splits right after ".", "!" or "?" when white space follows (dropped), the
 * text ends, or a capital letter follows directly (nothing dropped).
 */
export function splitSentences(paragraph: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  let i = 0;
  while (i < paragraph.length) {
    if (isSentenceEnd(paragraph[i])) {
      const next = i + 1;
      // A point that ends the text ends the last piece; no empty piece follows.
      if (next === paragraph.length) break;
      if (isSpaceAt(paragraph, next)) {
        const after = spaceRunEnd(paragraph, next);
        pieces.push(paragraph.slice(start, next));
        start = after;
        i = after;
        continue;
      }
      if (isCapital(paragraph[next])) {
        pieces.push(paragraph.slice(start, next));
        start = next;
        i = next;
        continue;
      }
    }
    i++;
  }
  pieces.push(paragraph.slice(start));
  return pieces;
}

/** The text rules that cut a script into fragments; tests swap in other versions to compare them. */
export interface FragmentTextRules {
  trimSpace(text: string): string;
  normalizeText(text: string): string;
  splitParagraphs(text: string): string[];
  splitSentences(text: string): string[];
  splitClauses(text: string): string[];
}

const LINEAR_RULES: FragmentTextRules = { trimSpace, normalizeText, splitParagraphs, splitSentences, splitClauses };

export function buildFragments(script: string, rules: FragmentTextRules = LINEAR_RULES): ScriptFragment[] {
  const { trimSpace, normalizeText, splitParagraphs, splitSentences, splitClauses } = rules;
  const fragments: ScriptFragment[] = [];
  let word = 0;
  const append = (text: string, wordStart: number) => {
    fragments.push({
      text,
      normalized: normalizeText(text),
      index: fragments.length,
      wordStart,
      wordEnd: word - 1,
    });
  };

  for (const rawParagraph of splitParagraphs(script)) {
    const paragraph = trimSpace(rawParagraph);
    if (paragraph === "") continue;
    for (const rawSentence of splitSentences(paragraph)) {
      const sentence = trimSpace(rawSentence);
      if (sentence === "") continue;
      // Pending text never carries over into the next sentence.
      let pending: string | null = null;
      let pendingWords = 0;
      let pendingStart = 0;
      for (const rawClause of splitClauses(sentence)) {
        const clause = trimSpace(rawClause);
        const tokens = tokenizeWords(clause).length;
        if (tokens === 0) continue;
        if (pending === null) {
          pending = clause;
          pendingStart = word;
          pendingWords = 0;
        } else {
          pending += ", " + clause;
        }
        word += tokens;
        pendingWords += tokens;
        if (pendingWords >= 3) {
          append(pending, pendingStart);
          pending = null;
        }
      }
      if (pending !== null) append(pending, pendingStart);
    }
  }
  return fragments;
}

// Cutting a script into fragments: short runs of consecutive words inside one
// sentence, clauses gathered until the run holds three words. No separator
// used here holds a word character, so the fragments' word ranges line up
// with `tokenizeWords` of the whole script.

import { WHITE_SPACE_CLASS, normalizeText, tokenizeWords, trimSpace } from "./words";

export interface ScriptFragment {
  readonly text: string;
  readonly normalized: string;
  readonly index: number;
  readonly wordStart: number;
  readonly wordEnd: number;
}

const PARAGRAPH_BREAK = new RegExp(`\\n[${WHITE_SPACE_CLASS}]*\\n`);
const CLAUSE_BREAK = new RegExp(
  `[,;:][${WHITE_SPACE_CLASS}]+|[${WHITE_SPACE_CLASS}]*[-\\u2013\\u2014][${WHITE_SPACE_CLASS}]+`,
);
const SPACE_CHAR = new RegExp(`[${WHITE_SPACE_CLASS}]`);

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
      if (next === paragraph.length) {
        pieces.push(paragraph.slice(start, next));
        start = next;
        break;
      }
      if (SPACE_CHAR.test(paragraph[next])) {
        let after = next;
        while (after < paragraph.length && SPACE_CHAR.test(paragraph[after])) after++;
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

export function buildFragments(script: string): ScriptFragment[] {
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

  for (const rawParagraph of script.split(PARAGRAPH_BREAK)) {
    const paragraph = trimSpace(rawParagraph);
    if (paragraph === "") continue;
    for (const rawSentence of splitSentences(paragraph)) {
      const sentence = trimSpace(rawSentence);
      if (sentence === "") continue;
      // Pending text never carries over into the next sentence.
      let pending: string | null = null;
      let pendingWords = 0;
      let pendingStart = 0;
      for (const rawClause of sentence.split(CLAUSE_BREAK)) {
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

// Word-level rules shared by the whole page: what a word is, the normalised
// form of a text, and the likeness measures the voice matcher scores with.
// Every word index in the page counts words the way `tokenizeWords` does.

/**
 * The white-space set, written out rather than left to an engine's `\s`, so
 * the rule can't drift with a Unicode table or a locale.
 */
export const WHITE_SPACE_CLASS =
  "\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff";

const NON_WORD_NON_SPACE = new RegExp(`[^A-Za-z0-9_'${WHITE_SPACE_CLASS}]`, "g");
const SPACE_RUN = new RegExp(`[${WHITE_SPACE_CLASS}]+`, "g");
const TOKEN = /[A-Za-z0-9_']+/g;
const APOSTROPHES = /'/g;

export const STOP_WORDS: ReadonlySet<string> = new Set([
  "a", "an", "the", "to", "of", "and", "or", "in", "on", "is", "it", "at", "as", "be", "by",
  "for", "from", "with", "that", "this", "you", "i", "we", "he", "she", "they", "my", "your",
  "our", "me", "him", "her", "them", "was", "are", "am", "do", "did", "so", "if", "but", "not",
  "no", "yes",
]);

/** Whether a UTF-16 code unit is in the white-space set (none of it lies beyond the BMP). */
export function isWhiteSpaceCode(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

// Trimming and the blank test walk the text once. Written as a pattern with
// an end anchor, a trim tries the trailing alternative at every character of
// a white-space run in the middle of the text and scans the rest of the run
// each time: a long run inside a script froze the page for seconds.

/** Trims the white-space set at both ends (and nothing else). */
export function trimSpace(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && isWhiteSpaceCode(text.charCodeAt(start))) start++;
  while (end > start && isWhiteSpaceCode(text.charCodeAt(end - 1))) end--;
  return start === 0 && end === text.length ? text : text.slice(start, end);
}

/** True when the text is empty or holds only white space. */
export function isBlank(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    if (!isWhiteSpaceCode(text.charCodeAt(i))) return false;
  }
  return true;
}

// `toLowerCase` is the locale-independent default mapping, which is the one
// the word rules are defined on (Kelvin sign to "k", dotted capital I to
// "i" plus a combining dot that then separates words).
export function normalizeText(text: string): string {
  const lowered = text.toLowerCase();
  const kept = lowered.replace(NON_WORD_NON_SPACE, "");
  return trimSpace(kept.replace(SPACE_RUN, " "));
}

export function tokenizeWords(text: string): string[] {
  return text.toLowerCase().match(TOKEN) ?? [];
}

export function stripApostrophes(token: string): string {
  return token.replace(APOSTROPHES, "");
}

/** Levenshtein distance over the whole table, two rows at a time. */
export function levenshtein(a: string, b: string): number {
  const n = b.length;
  let previous = new Array<number>(n + 1);
  let current = new Array<number>(n + 1);
  for (let j = 0; j <= n; j++) previous[j] = j;
  for (let i = 1; i <= a.length; i++) {
    current[0] = i;
    const ca = a.charCodeAt(i - 1);
    for (let j = 1; j <= n; j++) {
      const substitution = previous[j - 1] + (ca === b.charCodeAt(j - 1) ? 0 : 1);
      const deletion = previous[j] + 1;
      const insertion = current[j - 1] + 1;
      current[j] = Math.min(substitution, deletion, insertion);
    }
    [previous, current] = [current, previous];
  }
  return previous[n];
}

// Math.round rounds halves toward +Infinity, which for these non-negative
// scores is "halves upward", and it rounds the double as computed.
function similarityFromDistance(distance: number, longest: number): number {
  return Math.round((1 - distance / longest) * 100);
}

export function wordSimilarity(a: string, b: string): number {
  if (a === b) return 100;
  if (a.length === 0 || b.length === 0) return 0;
  if (stripApostrophes(a) === stripApostrophes(b)) return 100;
  return similarityFromDistance(levenshtein(a, b), Math.max(a.length, b.length));
}

// --- Exact threshold tests -------------------------------------------------
//
// The matcher only ever asks whether a similarity reaches 85 or 86. The score
// falls as the distance grows, so for each longest length there is a largest
// distance that still reaches the threshold; the distance is at least the
// difference in length, and the table can stop once a whole row is past that
// distance. These give the same answer as comparing the full score.

const maxDistanceTables = new Map<number, number[]>();

export function maxDistanceFor(threshold: number, longest: number): number {
  let table = maxDistanceTables.get(threshold);
  if (!table) {
    table = [];
    maxDistanceTables.set(threshold, table);
  }
  let cached = table[longest];
  if (cached === undefined) {
    cached = -1;
    for (let d = 0; d <= longest; d++) {
      if (similarityFromDistance(d, longest) >= threshold) cached = d;
      else break;
    }
    table[longest] = cached;
  }
  return cached;
}

let rowA = new Int32Array(64);
let rowB = new Int32Array(64);

/**
 * Whether the Levenshtein distance of a and b is at most `limit` (>= 0).
 * Only the diagonal band |i - j| <= limit can hold such values; every cell
 * outside it, or above the limit, is held at limit + 1, which leaves the
 * answer unchanged.
 */
export function withinDistance(a: string, b: string, limit: number): boolean {
  const m = a.length;
  const n = b.length;
  if ((m > n ? m - n : n - m) > limit) return false;
  if (rowA.length < n + 2) {
    rowA = new Int32Array(n * 2 + 2);
    rowB = new Int32Array(n * 2 + 2);
  }
  const over = limit + 1;
  let previous = rowA;
  let current = rowB;
  for (let j = 0; j <= n; j++) previous[j] = j <= limit ? j : over;
  previous[n + 1] = over;
  for (let i = 1; i <= m; i++) {
    const lo = i - limit > 1 ? i - limit : 1;
    const hi = i + limit < n ? i + limit : n;
    current[lo - 1] = lo === 1 && i <= limit ? i : over;
    let rowMin = current[lo - 1];
    const ca = a.charCodeAt(i - 1);
    for (let j = lo; j <= hi; j++) {
      let best = previous[j - 1] + (ca === b.charCodeAt(j - 1) ? 0 : 1);
      const deletion = previous[j] + 1;
      if (deletion < best) best = deletion;
      const insertion = current[j - 1] + 1;
      if (insertion < best) best = insertion;
      if (best > over) best = over;
      current[j] = best;
      if (best < rowMin) rowMin = best;
    }
    if (hi < n) current[hi + 1] = over;
    // Row minima never decrease, so nothing below can come back under.
    if (rowMin > limit) return false;
    const swap = previous;
    previous = current;
    current = swap;
  }
  return previous[n] <= limit;
}

/**
 * `wordSimilarity(a, b) >= threshold`, for a threshold above 0, without
 * filling the table when the answer is already settled. `strippedA` and
 * `strippedB` are the tokens without apostrophes.
 */
export function similarityAtLeast(
  a: string,
  b: string,
  strippedA: string,
  strippedB: string,
  threshold: number,
): boolean {
  if (a === b) return true;
  if (a.length === 0 || b.length === 0) return false;
  if (strippedA === strippedB) return true;
  const longest = a.length > b.length ? a.length : b.length;
  const limit = maxDistanceFor(threshold, longest);
  if (limit < 0) return false;
  const gap = a.length > b.length ? a.length - b.length : b.length - a.length;
  if (gap > limit) return false;
  if (limit === 0) return false; // distance 0 means equal, handled above
  return withinDistance(a, b, limit);
}

/** Distinct tokens of a text, in order of first appearance. */
export function distinctTokens(text: string): string[] {
  return [...new Set(tokenizeWords(text))];
}

function hasFuzzyPartner(x: string, strippedX: string, others: readonly string[], strippedOthers: readonly string[]): boolean {
  for (let j = 0; j < others.length; j++) {
    if (similarityAtLeast(x, others[j], strippedX, strippedOthers[j], 85)) return true;
  }
  return false;
}

/**
 * The phrase score from the two distinct-token lists. Hits are added in the
 * spoken order so the floating-point sum is the one the definition gives.
 */
export function phraseScoreOfSets(spoken: readonly string[], script: readonly string[]): number {
  if (spoken.length === 0 || script.length === 0) return 0;
  const scriptSet = new Set(script);
  const spokenSet = new Set(spoken);
  const strippedSpoken = spoken.map(stripApostrophes);
  const strippedScript = script.map(stripApostrophes);
  let hits = 0;
  for (let i = 0; i < spoken.length; i++) {
    const x = spoken[i];
    if (scriptSet.has(x)) hits += 1;
    else if (hasFuzzyPartner(x, strippedSpoken[i], script, strippedScript)) hits += 0.6;
  }
  const union = spoken.length + script.length - hits;
  const overlap = hits / Math.max(union, 1);
  const spokenIsSmaller = spoken.length <= script.length;
  const small = spokenIsSmaller ? spoken : script;
  const strippedSmall = spokenIsSmaller ? strippedSpoken : strippedScript;
  const large = spokenIsSmaller ? script : spoken;
  const largeSet = spokenIsSmaller ? scriptSet : spokenSet;
  const strippedLarge = spokenIsSmaller ? strippedScript : strippedSpoken;
  let covered = 0;
  for (let i = 0; i < small.length; i++) {
    if (largeSet.has(small[i]) || hasFuzzyPartner(small[i], strippedSmall[i], large, strippedLarge)) covered++;
  }
  const coverage = covered / small.length;
  return Math.round((overlap * 0.4 + coverage * 0.6) * 100);
}

export function phraseSimilarity(spoken: string, script: string): number {
  return phraseScoreOfSets(distinctTokens(spoken), distinctTokens(script));
}

export function wordsMatch(spoken: string, script: string): boolean {
  if (spoken === script) return true;
  if (spoken.length >= 4 && script.startsWith(spoken)) return true;
  if (script.length >= 4 && spoken.startsWith(script)) return true;
  if (spoken.length < 4 || script.length < 4) return false;
  return similarityAtLeast(spoken, script, stripApostrophes(spoken), stripApostrophes(script), 86);
}

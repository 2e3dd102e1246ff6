// A deliberately plain matcher for tests: every rule written out the slow,
// obvious way (regular expressions as the rules state them, the full distance
// table, every fragment scored against every spoken token), with nothing
// shared with the optimised code. Tests run both side by side and expect the
// same answers.

const STOP = new Set(
  "a an the to of and or in on is it at as be by for from with that this you i we he she they my your our me him her them was are am do did so if but not no yes".split(
    " ",
  ),
);

export function literalNormalizeText(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\w\s']/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

export function literalTokenizeWords(text: string): string[] {
  return text.toLowerCase().match(/[\w']+/g) ?? [];
}

export function literalWordSimilarity(a: string, b: string): number {
  if (a === b) return 100;
  if (a === "" || b === "") return 0;
  if (a.split("'").join("") === b.split("'").join("")) return 100;
  const table: number[][] = [];
  for (let i = 0; i <= a.length; i++) {
    table.push([]);
    for (let j = 0; j <= b.length; j++) {
      if (i === 0) table[i][j] = j;
      else if (j === 0) table[i][j] = i;
      else {
        table[i][j] = Math.min(
          table[i - 1][j] + 1,
          table[i][j - 1] + 1,
          table[i - 1][j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1),
        );
      }
    }
  }
  const d = table[a.length][b.length];
  const m = Math.max(a.length, b.length);
  return Math.round((1 - d / m) * 100);
}

export function literalPhraseSimilarity(spoken: string, script: string): number {
  const A = [...new Set(literalTokenizeWords(spoken))];
  const B = [...new Set(literalTokenizeWords(script))];
  if (A.length === 0 || B.length === 0) return 0;
  let H = 0;
  for (const x of A) {
    if (B.includes(x)) H += 1;
    else if (B.some((y) => literalWordSimilarity(x, y) >= 85)) H += 0.6;
    else H += 0;
  }
  const U = A.length + B.length - H;
  const overlap = H / Math.max(U, 1);
  const S = A.length <= B.length ? A : B;
  const L = S === A ? B : A;
  let count = 0;
  for (const x of S) {
    if (L.includes(x) || L.some((y) => literalWordSimilarity(x, y) >= 85)) count++;
  }
  const coverage = count / S.length;
  return Math.round((overlap * 0.4 + coverage * 0.6) * 100);
}

export function literalWordsMatch(spoken: string, script: string): boolean {
  return (
    spoken === script ||
    (spoken.length >= 4 && script.startsWith(spoken)) ||
    (script.length >= 4 && spoken.startsWith(script)) ||
    (spoken.length >= 4 && script.length >= 4 && literalWordSimilarity(spoken, script) >= 86)
  );
}

export interface LiteralFragment {
  text: string;
  normalized: string;
  index: number;
  wordStart: number;
  wordEnd: number;
}

export function literalFragments(text: string): LiteralFragment[] {
  const fragments: LiteralFragment[] = [];
  let w = 0;
  let k = 0;
  for (const rawParagraph of text.split(/\n\s*\n/)) {
    const paragraph = rawParagraph.trim();
    if (paragraph === "") continue;
    for (const rawSentence of paragraph.split(/(?<=[.!?])(?:\s+|$)|(?<=[.!?])(?=[A-Z])/)) {
      const sentence = rawSentence.trim();
      if (sentence === "") continue;
      let P = "";
      let s = 0;
      for (const rawClause of sentence.split(/[,;:]\s+|\s*[-–—]\s+/)) {
        const C = rawClause.trim();
        if (C === "" || literalTokenizeWords(C).length === 0) continue;
        const t = literalTokenizeWords(C).length;
        if (P === "") {
          P = C;
          s = w;
        } else {
          P = P + ", " + C;
        }
        w += t;
        if (literalTokenizeWords(P).length >= 3) {
          fragments.push({ text: P, normalized: literalNormalizeText(P), index: k, wordStart: s, wordEnd: w - 1 });
          k++;
          P = "";
        }
      }
      if (P !== "") {
        fragments.push({ text: P, normalized: literalNormalizeText(P), index: k, wordStart: s, wordEnd: w - 1 });
        k++;
      }
    }
  }
  return fragments;
}

export interface LiteralOptions {
  matchThreshold?: number | null;
  maxJump?: number | null;
  adLibHoldMs?: number | null;
  spokenWindow?: number | null;
  maxAdvancePerUpdate?: number | null;
  resumeLookahead?: number | null;
}

export class LiteralMatcher {
  words: string[] = [];
  fragments: LiteralFragment[] = [];
  currentFragment = 0;
  currentPosition = 0;
  matchedPositions = new Set<number>();
  lastOnScriptAt = 0;
  adLibbing = false;
  matchThreshold: number;
  maxJump: number;
  adLibHoldMs: number;
  spokenWindow: number;
  maxAdvancePerUpdate: number;
  resumeLookahead: number;

  constructor(options: LiteralOptions = {}) {
    this.matchThreshold = options.matchThreshold == null ? 50 : options.matchThreshold;
    this.maxJump = options.maxJump == null ? 18 : options.maxJump;
    this.adLibHoldMs = options.adLibHoldMs == null ? 1200 : options.adLibHoldMs;
    this.spokenWindow = options.spokenWindow == null ? 10 : options.spokenWindow;
    this.maxAdvancePerUpdate = options.maxAdvancePerUpdate == null ? 4 : options.maxAdvancePerUpdate;
    this.resumeLookahead = options.resumeLookahead == null ? 40 : options.resumeLookahead;
  }

  setScript(text: string, clock: number): void {
    this.words = literalTokenizeWords(text);
    this.currentFragment = 0;
    this.currentPosition = 0;
    this.matchedPositions = new Set();
    this.lastOnScriptAt = clock;
    this.adLibbing = false;
    this.fragments = literalFragments(text);
  }

  reset(clock: number): void {
    this.currentFragment = 0;
    this.currentPosition = 0;
    this.matchedPositions = new Set();
    this.lastOnScriptAt = clock;
    this.adLibbing = false;
  }

  syncFragment(): void {
    for (const f of this.fragments) {
      if (f.wordStart <= this.currentPosition && this.currentPosition <= f.wordEnd) {
        this.currentFragment = f.index;
        return;
      }
    }
  }

  scoreFragment(spoken: string, f: LiteralFragment): number {
    if (spoken === "" || f.normalized === "") return 0;
    return literalPhraseSimilarity(spoken, f.normalized);
  }

  findBestFragment(text: string): { index: number; score: number; confident: boolean } {
    if (text === "" || this.fragments.length === 0) return { index: this.currentFragment, score: 0, confident: false };
    const N = literalNormalizeText(text);
    if (N.length < 5) return { index: this.currentFragment, score: 0, confident: false };
    const limit = this.fragments[this.currentFragment].wordEnd + this.maxJump;
    let best = 0;
    let chosen = this.currentFragment;
    let chosenScore = 0;
    for (const f of this.fragments) {
      if (f.wordStart > limit || f.index > this.currentFragment + 2) continue;
      const plain = this.scoreFragment(N, f);
      let bonus: number;
      if (f.index === this.currentFragment) bonus = 22;
      else if (f.index === this.currentFragment + 1) bonus = plain >= 55 ? 20 : 0;
      else if (f.index === this.currentFragment + 2) bonus = -10;
      else bonus = -20;
      if (plain + bonus > best) {
        best = plain + bonus;
        chosen = f.index;
        chosenScore = plain;
      }
    }
    return { index: chosen, score: chosenScore, confident: chosenScore >= this.matchThreshold };
  }

  private matchesAt(phrase: string[], start: number): boolean {
    for (let k = 0; k < phrase.length; k++) {
      if (start + k >= this.words.length) return false;
      if (!literalWordsMatch(phrase[k], this.words[start + k])) return false;
    }
    return true;
  }

  advanceNearby(tokens: string[]): boolean {
    if (tokens.length === 0) return false;
    const c = this.currentPosition;
    for (const n of [3, 2, 1]) {
      if (n > tokens.length) continue;
      const phrase = tokens.slice(tokens.length - n);
      if (n === 1 && (phrase[0].length < 4 || STOP.has(phrase[0]))) continue;
      if (n === 2 && (STOP.has(phrase[0]) || phrase[0].length < 3) && (STOP.has(phrase[1]) || phrase[1].length < 3)) {
        continue;
      }
      const bound = c + (n === 3 ? 10 : n === 2 ? 6 : 3);
      for (let s = c; s < bound && s < this.words.length; s++) {
        if (this.matchesAt(phrase, s)) {
          let x = s + n - 1;
          if (x > c + this.maxAdvancePerUpdate) x = c + this.maxAdvancePerUpdate;
          for (let i = c; i <= x; i++) this.matchedPositions.add(i);
          this.currentPosition = x;
          this.syncFragment();
          return true;
        }
      }
    }
    return false;
  }

  private content(tokens: string[]): string[] {
    return tokens.filter((t) => t.length >= 3 && !STOP.has(t));
  }

  resumeFromAdLib(tokens: string[]): boolean {
    const content = this.content(tokens);
    if (content.length < 2) return false;
    const c = this.currentPosition;
    const end = Math.min(this.words.length, c + this.resumeLookahead);
    for (let n = Math.min(4, content.length); n >= 2; n--) {
      const phrase = content.slice(content.length - n);
      for (let s = c; s < end; s++) {
        if (this.matchesAt(phrase, s)) {
          const p = s + n - 1;
          for (let i = c; i <= p; i++) this.matchedPositions.add(i);
          this.currentPosition = p;
          this.syncFragment();
          return true;
        }
      }
    }
    return false;
  }

  nearbyOverlap(tokens: string[]): number {
    const script = this.words.slice(this.currentPosition, this.currentPosition + 14);
    if (script.length === 0) return 1;
    const content = this.content(tokens.slice(-6));
    if (content.length === 0) return 0.5;
    let n = 0;
    for (const t of content) if (script.some((w) => literalWordsMatch(t, w))) n++;
    return n / content.length;
  }

  matchWords(tokens: string[], now: number): { wordIndex: number; adLibbing: boolean; skippedAhead: boolean } {
    if (tokens.length === 0 || this.words.length === 0) {
      return { wordIndex: this.currentPosition, adLibbing: this.adLibbing, skippedAhead: false };
    }
    const lower = tokens.map((t) => t.toLowerCase());
    const kept: string[] = [];
    for (let i = 0; i < lower.length; i++) if (i >= lower.length - this.spokenWindow) kept.push(lower[i]);
    const spoken = kept.join(" ");
    const early = this.findBestFragment(spoken).confident;
    const startPosition = this.currentPosition;
    let skippedAhead = false;
    if (this.adLibbing) {
      let found = this.resumeFromAdLib(kept);
      if (!found) found = this.advanceNearby(kept);
      if (found) {
        skippedAhead = this.currentPosition - startPosition > this.maxAdvancePerUpdate;
        this.adLibbing = false;
        this.lastOnScriptAt = now;
      }
      return { wordIndex: this.currentPosition, adLibbing: this.adLibbing, skippedAhead };
    }
    let moved = false;
    if (this.advanceNearby(kept)) {
      moved = true;
      this.lastOnScriptAt = now;
    }
    const again = this.findBestFragment(spoken);
    if (
      again.confident &&
      again.index === this.currentFragment + 1 &&
      again.score >= Math.max(this.matchThreshold, 58)
    ) {
      const T = this.fragments[again.index];
      if (T.wordStart > this.currentPosition && T.wordStart <= this.currentPosition + this.maxAdvancePerUpdate + 2) {
        for (let i = this.currentPosition; i <= T.wordStart; i++) this.matchedPositions.add(i);
        this.currentPosition = T.wordStart;
        this.currentFragment = T.index;
        moved = true;
        this.lastOnScriptAt = now;
      }
    }
    const overlap = this.nearbyOverlap(kept);
    if (moved || early || overlap >= 0.4) {
      this.adLibbing = false;
      this.lastOnScriptAt = now;
    } else if (now - this.lastOnScriptAt >= this.adLibHoldMs && overlap < 0.2) {
      this.adLibbing = true;
    }
    return { wordIndex: this.currentPosition, adLibbing: this.adLibbing, skippedAhead };
  }

  matchPartial(text: string, now: number) {
    const tokens = literalTokenizeWords(text);
    if (tokens.length === 0) return null;
    return this.matchWords(tokens, now);
  }
}

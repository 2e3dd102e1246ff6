// Follows a speaker through the script: coarse (which fragment is being
// spoken, and is the speech on the script at all) and fine (which word).
// The matcher has no timer of its own; time enters only as the time of each
// call, on the wall clock.

import { buildFragments, type ScriptFragment } from "./fragments";
import { ScriptTokenIndex, type SpokenScorer } from "./fragmentScorer";
import { STOP_WORDS, normalizeText, phraseSimilarity, tokenizeWords, wordsMatch } from "./words";

export type { ScriptFragment } from "./fragments";

export interface VoiceMatcherOptions {
  matchThreshold?: number | null;
  maxJump?: number | null;
  adLibHoldMs?: number | null;
  spokenWindow?: number | null;
  maxAdvancePerUpdate?: number | null;
  resumeLookahead?: number | null;
}

export interface BestFragment {
  index: number;
  score: number;
  confident: boolean;
}

export interface MatchResult {
  wordIndex: number;
  adLibbing: boolean;
  skippedAhead: boolean;
}

const DEFAULTS = {
  matchThreshold: 50,
  maxJump: 18,
  adLibHoldMs: 1200,
  spokenWindow: 10,
  maxAdvancePerUpdate: 4,
  resumeLookahead: 40,
} as const;

/** The fragment score the jump to the next fragment needs at the least. */
const JUMP_FLOOR = 58;
const NEARBY_OVERLAP_WORDS = 14;
const NEARBY_OVERLAP_TOKENS = 6;

function isContentWord(token: string): boolean {
  return token.length >= 3 && !STOP_WORDS.has(token);
}

export class VoiceMatcher {
  readonly matchThreshold: number;
  readonly maxJump: number;
  readonly adLibHoldMs: number;
  readonly spokenWindow: number;
  readonly maxAdvancePerUpdate: number;
  readonly resumeLookahead: number;

  words: string[] = [];
  fragments: ScriptFragment[] = [];
  currentFragment = 0;
  /** The follow position; the control window also writes it on seeks. */
  currentPosition = 0;
  /** Word indexes marked as spoken, in insertion order. */
  matchedPositions = new Set<number>();
  lastOnScriptAt = 0;
  adLibbing = false;

  private tokenIndex = new ScriptTokenIndex([]);

  constructor(options?: VoiceMatcherOptions | null) {
    this.matchThreshold = options?.matchThreshold ?? DEFAULTS.matchThreshold;
    this.maxJump = options?.maxJump ?? DEFAULTS.maxJump;
    this.adLibHoldMs = options?.adLibHoldMs ?? DEFAULTS.adLibHoldMs;
    this.spokenWindow = options?.spokenWindow ?? DEFAULTS.spokenWindow;
    this.maxAdvancePerUpdate = options?.maxAdvancePerUpdate ?? DEFAULTS.maxAdvancePerUpdate;
    this.resumeLookahead = options?.resumeLookahead ?? DEFAULTS.resumeLookahead;
  }

  setScript(text: string): void {
    this.fragments = [];
    this.words = tokenizeWords(text);
    this.currentFragment = 0;
    this.currentPosition = 0;
    this.matchedPositions = new Set();
    this.lastOnScriptAt = Date.now();
    this.adLibbing = false;
    this.fragments = buildFragments(text);
    this.tokenIndex = new ScriptTokenIndex(this.fragments);
  }

  reset(): void {
    this.currentFragment = 0;
    this.currentPosition = 0;
    this.matchedPositions = new Set();
    this.lastOnScriptAt = Date.now();
    this.adLibbing = false;
  }

  /** Moves the follow position to a word chosen outside speech (a seek), with exactly these words spoken. */
  placeAt(word: number, spoken: Iterable<number>): void {
    this.currentPosition = word;
    this.matchedPositions = new Set(spoken);
  }

  /** Moves the follow position on to a later word (auto scroll), every word from `from` on counting as spoken. */
  advanceTo(word: number, from: number = this.currentPosition): readonly number[] {
    for (let passed = from; passed <= word; passed++) this.matchedPositions.add(passed);
    this.currentPosition = word;
    return [...this.matchedPositions];
  }

  getWordCount(): number {
    return this.words.length;
  }

  scoreFragment(normalizedSpoken: string, fragment: ScriptFragment): number {
    if (normalizedSpoken === "" || fragment.normalized === "") return 0;
    return phraseSimilarity(normalizedSpoken, fragment.normalized);
  }

  findBestFragment(spokenText: string): BestFragment {
    return this.bestFragment(spokenText, null);
  }

  /** Makes the fragment that holds the position the current one. */
  syncFragment(): void {
    const position = this.currentPosition;
    // Fragments cover consecutive, disjoint word ranges in order, so the only
    // one that can hold the position is the last one starting at or before it.
    let low = 0;
    let high = this.fragments.length - 1;
    let found = -1;
    while (low <= high) {
      const mid = (low + high) >> 1;
      if (this.fragments[mid].wordStart <= position) {
        found = mid;
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    if (found >= 0 && position <= this.fragments[found].wordEnd) this.currentFragment = found;
  }

  matchWords(tokens: readonly string[], now: number = Date.now()): MatchResult {
    if (tokens.length === 0 || this.words.length === 0) {
      return { wordIndex: this.currentPosition, adLibbing: this.adLibbing, skippedAhead: false };
    }
    const lowered = tokens.map((token) => token.toLowerCase());
    const recent = lowered.slice(Math.max(0, lowered.length - this.spokenWindow));
    const spokenText = recent.join(" ");

    // Both fragment searches of one update score the same spoken text.
    const scorerRef: { scorer: SpokenScorer | null } = { scorer: null };
    const early = this.bestFragment(spokenText, scorerRef).confident;
    const start = this.currentPosition;
    let skippedAhead = false;

    if (this.adLibbing) {
      if (this.resumeFromAdLib(recent) || this.advanceNearby(recent)) {
        skippedAhead = this.currentPosition - start > this.maxAdvancePerUpdate;
        this.adLibbing = false;
        this.lastOnScriptAt = now;
      }
      return { wordIndex: this.currentPosition, adLibbing: this.adLibbing, skippedAhead };
    }

    let moved = false;
    if (this.advanceNearby(recent)) {
      moved = true;
      this.lastOnScriptAt = now;
    }

    const best = this.bestFragment(spokenText, scorerRef);
    if (
      best.confident &&
      best.index === this.currentFragment + 1 &&
      best.score >= Math.max(this.matchThreshold, JUMP_FLOOR)
    ) {
      const target = this.fragments[best.index];
      const position = this.currentPosition;
      if (target.wordStart > position && target.wordStart - position <= this.maxAdvancePerUpdate + 2) {
        this.mark(position, target.wordStart);
        this.currentPosition = target.wordStart;
        this.currentFragment = target.index;
        moved = true;
        this.lastOnScriptAt = now;
      }
    }

    const overlap = this.nearbyOverlap(recent);
    if (moved || early || overlap >= 0.4) {
      this.adLibbing = false;
      this.lastOnScriptAt = now;
    } else if (now - this.lastOnScriptAt >= this.adLibHoldMs && overlap < 0.2) {
      this.adLibbing = true;
    }
    return { wordIndex: this.currentPosition, adLibbing: this.adLibbing, skippedAhead };
  }

  matchPartial(text: string, now: number = Date.now()): MatchResult | null {
    const tokens = tokenizeWords(text);
    if (tokens.length === 0) return null;
    return this.matchWords(tokens, now);
  }

  advanceNearby(tokens: readonly string[]): boolean {
    if (tokens.length === 0) return false;
    const c = this.currentPosition;
    const wordCount = this.words.length;
    for (let n = Math.min(3, tokens.length); n >= 1; n--) {
      const phrase = tokens.slice(tokens.length - n);
      if (n === 1 && (phrase[0].length < 4 || STOP_WORDS.has(phrase[0]))) continue;
      if (n === 2 && phrase.every((token) => STOP_WORDS.has(token) || token.length < 3)) continue;
      const reach = n === 3 ? 10 : n === 2 ? 6 : 3;
      const end = Math.min(c + reach, wordCount);
      for (let s = c; s < end; s++) {
        if (!this.phraseMatchesAt(phrase, s)) continue;
        let x = s + n - 1;
        if (x > c + this.maxAdvancePerUpdate) x = c + this.maxAdvancePerUpdate;
        this.mark(c, x);
        this.currentPosition = x;
        this.syncFragment();
        return true;
      }
    }
    return false;
  }

  resumeFromAdLib(tokens: readonly string[]): boolean {
    const content = tokens.filter(isContentWord);
    if (content.length < 2) return false;
    const c = this.currentPosition;
    const end = Math.min(this.words.length, c + this.resumeLookahead);
    for (let n = Math.min(4, content.length); n >= 2; n--) {
      const phrase = content.slice(content.length - n);
      for (let s = c; s < end; s++) {
        if (!this.phraseMatchesAt(phrase, s)) continue;
        const p = s + n - 1;
        this.mark(c, p);
        this.currentPosition = p;
        this.syncFragment();
        return true;
      }
    }
    return false;
  }

  nearbyOverlap(tokens: readonly string[]): number {
    const c = this.currentPosition;
    const nearby = this.words.slice(c, c + NEARBY_OVERLAP_WORDS);
    if (nearby.length === 0) return 1;
    const content = tokens.slice(Math.max(0, tokens.length - NEARBY_OVERLAP_TOKENS)).filter(isContentWord);
    if (content.length === 0) return 0.5;
    let found = 0;
    for (const token of content) {
      if (nearby.some((word) => wordsMatch(token, word))) found++;
    }
    return found / content.length;
  }

  private phraseMatchesAt(phrase: readonly string[], start: number): boolean {
    if (start < 0 || start + phrase.length > this.words.length) return false;
    for (let k = 0; k < phrase.length; k++) {
      if (!wordsMatch(phrase[k], this.words[start + k])) return false;
    }
    return true;
  }

  private mark(from: number, to: number): void {
    for (let i = from; i <= to; i++) this.matchedPositions.add(i);
  }

  private bestFragment(spokenText: string, scorerRef: { scorer: SpokenScorer | null } | null): BestFragment {
    const notFound = { index: this.currentFragment, score: 0, confident: false };
    if (spokenText === "" || this.fragments.length === 0) return notFound;
    const normalized = normalizeText(spokenText);
    if (normalized.length < 5) return notFound;

    let scorer = scorerRef?.scorer ?? null;
    if (scorer === null) {
      scorer = this.tokenIndex.spoken(normalized);
      if (scorerRef) scorerRef.scorer = scorer;
    }

    const current = this.currentFragment;
    const limit = this.fragments[current].wordEnd + this.maxJump;
    let bestIndex = current;
    let bestScore = 0;
    let bestAdjusted = 0;
    // Fragments stand in script order, so once one is past either bound every
    // later one is too.
    for (const fragment of this.fragments) {
      if (fragment.wordStart > limit || fragment.index > current + 2) break;
      const score = scorer.score(fragment.index);
      let adjusted = score;
      if (fragment.index === current) adjusted += 22;
      else if (fragment.index === current + 1) adjusted += score >= 55 ? 20 : 0;
      else if (fragment.index === current + 2) adjusted -= 10;
      else adjusted -= 20;
      if (adjusted > bestAdjusted) {
        bestAdjusted = adjusted;
        bestIndex = fragment.index;
        bestScore = score;
      }
    }
    return { index: bestIndex, score: bestScore, confident: bestScore >= this.matchThreshold };
  }
}

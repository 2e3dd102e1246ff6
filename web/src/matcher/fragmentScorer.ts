// Fast, exact fragment scoring for one spoken text.
//
// A fragment search scores every fragment up to the current one against the
// same spoken text, so its cost grows with the position in the script. What
// makes it cheap without changing a single score:
// - the script's distinct tokens are interned once per script, and every
//   fragment keeps the ids of its distinct normalised tokens;
// - for one spoken text, each script token is compared with the spoken tokens
//   once, giving two bit masks over the spoken tokens (equal, and within the
//   fuzzy threshold), which every fragment holding that token reuses;
// - a fragment's score then follows from OR-ing its tokens' masks, adding the
//   hits in spoken order as the definition does.
// Spoken texts of more than 30 distinct tokens don't fit the masks and are
// scored pair by pair.

import type { ScriptFragment } from "./fragments";
import { distinctTokens, maxDistanceFor, phraseScoreOfSets, stripApostrophes, withinDistance } from "./words";

const MAX_MASK_TOKENS = 30;
const FUZZY_THRESHOLD = 85;

const fuzzyLimits: number[] = [];

/** The largest distance at which two tokens, the longer of this length, still score 85. */
function fuzzyLimit(longest: number): number {
  let limit = fuzzyLimits[longest];
  if (limit === undefined) {
    limit = maxDistanceFor(FUZZY_THRESHOLD, longest);
    fuzzyLimits[longest] = limit;
  }
  return limit;
}

export class ScriptTokenIndex {
  private readonly vocabulary: string[] = [];
  private readonly strippedVocabulary: string[] = [];
  private readonly fragmentTokens: string[][] = [];
  private readonly fragmentIds: Int32Array;
  private readonly fragmentOffsets: Int32Array;

  // Per spoken text: masks by token id and scores by fragment, valid while
  // their stamp equals the current text's stamp.
  private readonly maskStamp: Uint32Array;
  private readonly exactMask: Int32Array;
  private readonly fuzzyMask: Int32Array;
  private readonly scoreStamp: Uint32Array;
  private readonly scores: Int32Array;
  private stamp = 0;

  constructor(fragments: readonly ScriptFragment[]) {
    const ids = new Map<string, number>();
    const flat: number[] = [];
    this.fragmentOffsets = new Int32Array(fragments.length + 1);
    fragments.forEach((fragment, f) => {
      const tokens = distinctTokens(fragment.normalized);
      this.fragmentTokens.push(tokens);
      this.fragmentOffsets[f] = flat.length;
      for (const token of tokens) {
        let id = ids.get(token);
        if (id === undefined) {
          id = this.vocabulary.length;
          ids.set(token, id);
          this.vocabulary.push(token);
          this.strippedVocabulary.push(stripApostrophes(token));
        }
        flat.push(id);
      }
    });
    this.fragmentOffsets[fragments.length] = flat.length;
    this.fragmentIds = Int32Array.from(flat);
    const v = this.vocabulary.length;
    this.maskStamp = new Uint32Array(v);
    this.exactMask = new Int32Array(v);
    this.fuzzyMask = new Int32Array(v);
    this.scoreStamp = new Uint32Array(fragments.length);
    this.scores = new Int32Array(fragments.length);
  }

  /** Prepares scoring of one normalised spoken text. */
  spoken(normalizedSpoken: string): SpokenScorer {
    this.stamp++;
    if (this.stamp === 0xffffffff) {
      this.maskStamp.fill(0);
      this.scoreStamp.fill(0);
      this.stamp = 1;
    }
    return new SpokenScorer(this, distinctTokens(normalizedSpoken), this.stamp);
  }

  /** @internal */
  scoreFor(scorer: SpokenScorer, fragment: number): number {
    if (this.scoreStamp[fragment] === scorer.stamp) return this.scores[fragment];
    const score =
      scorer.tokens.length > MAX_MASK_TOKENS
        ? phraseScoreOfSets(scorer.tokens, this.fragmentTokens[fragment])
        : this.maskScore(scorer, fragment);
    this.scoreStamp[fragment] = scorer.stamp;
    this.scores[fragment] = score;
    return score;
  }

  private prepareMasks(scorer: SpokenScorer, id: number): void {
    const token = this.vocabulary[id];
    const length = token.length;
    // Equal tokens are also equal without apostrophes, and both score 100.
    const exact = scorer.exactBits.get(token) ?? 0;
    let fuzzy = scorer.strippedBits.get(this.strippedVocabulary[id]) ?? 0;
    const spoken = scorer.tokens;
    for (let i = 0; i < spoken.length; i++) {
      if (fuzzy & (1 << i)) continue;
      const spokenLength = spoken[i].length;
      const limit = fuzzyLimit(spokenLength > length ? spokenLength : length);
      // A limit of 0 admits only equal tokens, handled above.
      if (limit <= 0) continue;
      const gap = spokenLength > length ? spokenLength - length : length - spokenLength;
      if (gap > limit) continue;
      if (withinDistance(spoken[i], token, limit)) fuzzy |= 1 << i;
    }
    this.exactMask[id] = exact;
    this.fuzzyMask[id] = fuzzy;
    this.maskStamp[id] = scorer.stamp;
  }

  private maskScore(scorer: SpokenScorer, fragment: number): number {
    const spokenCount = scorer.tokens.length;
    const from = this.fragmentOffsets[fragment];
    const to = this.fragmentOffsets[fragment + 1];
    const scriptCount = to - from;
    if (spokenCount === 0 || scriptCount === 0) return 0;
    let exact = 0;
    let fuzzy = 0;
    let scriptCovered = 0;
    for (let k = from; k < to; k++) {
      const id = this.fragmentIds[k];
      if (this.maskStamp[id] !== scorer.stamp) this.prepareMasks(scorer, id);
      const m = this.fuzzyMask[id];
      exact |= this.exactMask[id];
      fuzzy |= m;
      if (m !== 0) scriptCovered++;
    }
    // No hit and no coverage on either side: the formula gives exactly 0.
    if (fuzzy === 0) return 0;
    let hits = 0;
    for (let i = 0; i < spokenCount; i++) {
      const bit = 1 << i;
      if (exact & bit) hits += 1;
      else if (fuzzy & bit) hits += 0.6;
    }
    const union = spokenCount + scriptCount - hits;
    const overlap = hits / Math.max(union, 1);
    const coverage = spokenCount <= scriptCount ? popCount(fuzzy) / spokenCount : scriptCovered / scriptCount;
    return Math.round((overlap * 0.4 + coverage * 0.6) * 100);
  }
}

export class SpokenScorer {
  /** Bit i set for the spoken token i, by token. */
  readonly exactBits = new Map<string, number>();
  /** Bits of the spoken tokens that read the same without apostrophes, by that form. */
  readonly strippedBits = new Map<string, number>();

  constructor(
    private readonly index: ScriptTokenIndex,
    readonly tokens: string[],
    readonly stamp: number,
  ) {
    if (tokens.length > MAX_MASK_TOKENS) return;
    tokens.forEach((token, i) => {
      this.exactBits.set(token, 1 << i);
      const stripped = stripApostrophes(token);
      this.strippedBits.set(stripped, (this.strippedBits.get(stripped) ?? 0) | (1 << i));
    });
  }

  /** The plain score of the fragment at this index against the spoken text. */
  score(fragment: number): number {
    return this.index.scoreFor(this, fragment);
  }
}

function popCount(mask: number): number {
  let n = mask - ((mask >>> 1) & 0x55555555);
  n = (n & 0x33333333) + ((n >>> 2) & 0x33333333);
  return (((n + (n >>> 4)) & 0x0f0f0f0f) * 0x01010101) >>> 24;
}

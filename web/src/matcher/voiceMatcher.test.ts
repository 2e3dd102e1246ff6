import { describe, expect, it, vi } from "vitest";
import { WELCOME_SCRIPT } from "../sync/syncState";
import { VoiceMatcher, tokenizeWords } from "./index";

function range(from: number, to: number): number[] {
  return Array.from({ length: to - from + 1 }, (_, i) => from + i);
}

function welcomeMatcherAt(time: number, options?: ConstructorParameters<typeof VoiceMatcher>[0]): VoiceMatcher {
  vi.spyOn(Date, "now").mockReturnValue(time);
  const matcher = new VoiceMatcher(options);
  matcher.setScript(WELCOME_SCRIPT);
  return matcher;
}

describe("following the welcome script", () => {
  it("walks the 13-step timeline", () => {
    const matcher = welcomeMatcherAt(0);
    // The clock is read only by setScript and reset; every update is given its time.
    vi.mocked(Date.now).mockReturnValue(999_999);
    const steps: Array<[number, "partial" | "final", string, number, boolean, boolean, number]> = [
      [500, "partial", "welcome", 0, false, false, 0],
      [800, "partial", "welcome to", 1, false, false, 1],
      [1100, "partial", "welcome to corvella", 2, false, false, 2],
      [1300, "final", "welcome to corvella", 2, false, false, 2],
      [2000, "partial", "this teleprompter", 4, false, false, 4],
      [2600, "partial", "this teleprompter follows your voice", 7, false, false, 7],
      [3200, "partial", "this teleprompter follows your voice as you speak", 10, false, false, 10],
      [3400, "final", "this teleprompter follows your voice as you speak", 10, false, false, 10],
      [4000, "partial", "by the way", 10, false, false, 10],
      [6000, "partial", "by the way let me tell you about my weekend", 10, true, false, 10],
      [6300, "final", "by the way let me tell you about my weekend", 10, true, false, 10],
      [9000, "partial", "connect your orvane prompter", 28, false, true, 28],
      [9300, "final", "connect your orvane prompter", 28, false, false, 28],
    ];
    for (const [time, call, text, wordIndex, adLibbing, skippedAhead, lastMarked] of steps) {
      const result = call === "partial" ? matcher.matchPartial(text, time) : matcher.matchWords(tokenizeWords(text), time);
      expect({ time, result, marked: [...matcher.matchedPositions] }).toEqual({
        time,
        result: { wordIndex, adLibbing, skippedAhead },
        marked: range(0, lastMarked),
      });
    }
    expect(matcher.lastOnScriptAt).toBe(9300);
  });

  it("holds the position at 1300: the phrase starts before it, the word at it confirms", () => {
    const matcher = welcomeMatcherAt(0);
    matcher.matchPartial("welcome to corvella", 1100);
    expect(matcher.matchWords(["welcome", "to", "corvella"], 1300).wordIndex).toBe(2);
    expect(matcher.lastOnScriptAt).toBe(1300);
  });

  it.each<[string, number, number | null, string[], number, number[], number]>([
    // position, current fragment (null: found from the position), final words, new position, marked, new fragment
    ["caps a nearby advance at maxAdvancePerUpdate", 2, 0, ["follows", "your", "voice"], 6, range(2, 6), 1],
    ["jumps to the next fragment on a confident score", 10, null, ["adlib", "anytime"], 11, [10, 11], 2],
    ["follows from a position written from outside", 30, 0, ["second", "display"], 32, range(30, 32), 4],
    ["never moves on a short word", 5, null, ["you"], 5, [], 1],
    ["never moves on a stop word", 5, null, ["your"], 5, [], 1],
  ])("%s", (_name, position, fragment, words, wordIndex, marked, current) => {
    const matcher = welcomeMatcherAt(0);
    matcher.currentPosition = position;
    if (fragment === null) matcher.syncFragment();
    else matcher.currentFragment = fragment;
    const result = matcher.matchWords(words, 100);
    expect(result).toEqual({ wordIndex, adLibbing: false, skippedAhead: false });
    expect([...matcher.matchedPositions]).toEqual(marked);
    expect(matcher.currentFragment).toBe(current);
  });

  it("counts only the last spokenWindow tokens", () => {
    // While ad-libbing, "keeps listening" resumes at word 16 only if both stay inside the window.
    const outside = welcomeMatcherAt(0);
    outside.adLibbing = true;
    expect(outside.matchWords(["keeps", "listening", ...Array(9).fill("the")], 100)).toEqual({
      wordIndex: 0,
      adLibbing: true,
      skippedAhead: false,
    });
    const inside = welcomeMatcherAt(0);
    inside.adLibbing = true;
    expect(inside.matchWords(["keeps", "listening", ...Array(8).fill("the")], 100).wordIndex).toBe(16);
    const wider = welcomeMatcherAt(0, { spokenWindow: 11 });
    wider.adLibbing = true;
    expect(wider.matchWords(["KEEPS", "Listening", ...Array(9).fill("the")], 100).wordIndex).toBe(16);
  });
});

describe("ad-lib detection", () => {
  it("scores overlap 0.5 without content words, which counts as on the script", () => {
    const matcher = welcomeMatcherAt(0);
    expect(matcher.nearbyOverlap(["to", "be", "or"])).toBe(0.5);
    matcher.currentPosition = 20;
    matcher.syncFragment();
    expect(matcher.matchWords(["to", "be", "or"], 5000)).toEqual({ wordIndex: 20, adLibbing: false, skippedAhead: false });
    expect(matcher.lastOnScriptAt).toBe(5000);
  });

  it("an overlap from 0.2 up to 0.4 neither refreshes nor starts ad-libbing", () => {
    const matcher = welcomeMatcherAt(0);
    matcher.currentPosition = 20;
    matcher.syncFragment();
    // Content words: script (found ahead), tell, weekend: 1 of 3.
    expect(matcher.matchWords(["script", "tell", "weekend"], 5000).adLibbing).toBe(false);
    expect(matcher.currentPosition).toBe(20);
    expect(matcher.lastOnScriptAt).toBe(0);
  });

  it("answers 1 past the end of the script and counts repeated content words twice", () => {
    const matcher = welcomeMatcherAt(0);
    matcher.currentPosition = 63;
    expect(matcher.nearbyOverlap(["anything"])).toBe(1);
    matcher.currentPosition = 0;
    expect(matcher.nearbyOverlap(["corvella", "corvella", "weekend"])).toBeCloseTo(2 / 3, 12);
    // Only the last 6 tokens count.
    expect(matcher.nearbyOverlap(["corvella", "a", "a", "a", "a", "a", "weekend"])).toBe(0);
  });

  it("waits adLibHoldMs from the last on-script update, then starts ad-libbing at once", () => {
    const matcher = welcomeMatcherAt(1000);
    expect(matcher.matchWords(["tell", "about", "weekend"], 2199).adLibbing).toBe(false);
    expect(matcher.matchWords(["tell", "about", "weekend"], 2200).adLibbing).toBe(true);
    // While ad-libbing, nothing but a resume or an advance ends it.
    expect(matcher.matchWords(["teleprompter"], 2300)).toEqual({ wordIndex: 0, adLibbing: true, skippedAhead: false });
    expect(matcher.matchWords(["corvella"], 2400)).toEqual({ wordIndex: 2, adLibbing: false, skippedAhead: false });
    expect(matcher.lastOnScriptAt).toBe(2400);
  });

  it("resumes further ahead on consecutive content words and reports the skip", () => {
    const matcher = welcomeMatcherAt(0);
    matcher.adLibbing = true;
    expect(matcher.matchWords(["keeps", "listening"], 100)).toEqual({ wordIndex: 16, adLibbing: false, skippedAhead: true });
    expect([...matcher.matchedPositions]).toEqual(range(0, 16));
    expect(matcher.currentFragment).toBe(3);
  });

  it("does not resume over a short word sitting between the content words", () => {
    const matcher = welcomeMatcherAt(0);
    // "return to the script": the content words return and script are not consecutive.
    expect(matcher.resumeFromAdLib(["return", "script"])).toBe(false);
    expect(matcher.resumeFromAdLib(["follows", "the"])).toBe(false);
    expect(matcher.currentPosition).toBe(0);
  });
});

describe("updates that change nothing", () => {
  it("an empty token list, or an empty script, answers the current state and keeps lastOnScriptAt", () => {
    const matcher = welcomeMatcherAt(0);
    matcher.currentPosition = 7;
    matcher.adLibbing = true;
    expect(matcher.matchWords([], 50_000)).toEqual({ wordIndex: 7, adLibbing: true, skippedAhead: false });
    expect(matcher.lastOnScriptAt).toBe(0);

    const empty = welcomeMatcherAt(0);
    empty.setScript("");
    expect(empty.matchWords(["welcome"], 50_000)).toEqual({ wordIndex: 0, adLibbing: false, skippedAhead: false });
    expect(empty.lastOnScriptAt).toBe(0);
  });

  it("matchPartial of punctuation only answers nothing", () => {
    const matcher = welcomeMatcherAt(0);
    expect(matcher.matchPartial("?! \u2014 ...", 100)).toBeNull();
    expect(matcher.lastOnScriptAt).toBe(0);
  });

  it("advanceNearby of no tokens is false", () => {
    expect(welcomeMatcherAt(0).advanceNearby([])).toBe(false);
  });
});

describe("options and the clock", () => {
  it("takes the default for an absent or null option and keeps 0", () => {
    const matcher = new VoiceMatcher({ matchThreshold: null, maxJump: 0, adLibHoldMs: undefined, spokenWindow: 0 });
    expect([matcher.matchThreshold, matcher.maxJump, matcher.adLibHoldMs, matcher.spokenWindow]).toEqual([50, 0, 1200, 0]);
    expect([matcher.maxAdvancePerUpdate, matcher.resumeLookahead]).toEqual([4, 40]);
    const defaults = new VoiceMatcher(null);
    expect(defaults.spokenWindow).toBe(10);
  });

  it("a spokenWindow of 0 considers no token", () => {
    const matcher = welcomeMatcherAt(0, { spokenWindow: 0 });
    expect(matcher.matchWords(["welcome", "to", "corvella"], 100).wordIndex).toBe(0);
    expect(matcher.matchedPositions.size).toBe(0);
  });

  it("setScript and reset restart following and read the wall clock", () => {
    const matcher = welcomeMatcherAt(1234);
    expect(matcher.lastOnScriptAt).toBe(1234);
    matcher.matchPartial("welcome to corvella this teleprompter", 2000);
    matcher.adLibbing = true;
    vi.mocked(Date.now).mockReturnValue(5678);
    matcher.reset();
    expect([matcher.currentPosition, matcher.currentFragment, matcher.matchedPositions.size]).toEqual([0, 0, 0]);
    expect([matcher.lastOnScriptAt, matcher.adLibbing, matcher.getWordCount()]).toEqual([5678, false, 63]);
  });

  it("an update without a time uses the wall clock", () => {
    const matcher = welcomeMatcherAt(0);
    vi.mocked(Date.now).mockReturnValue(4321);
    matcher.matchPartial("welcome");
    expect(matcher.lastOnScriptAt).toBe(4321);
  });
});

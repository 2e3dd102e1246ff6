import { beforeEach, describe, expect, it } from "vitest";
import { WELCOME_SCRIPT } from "../sync/syncState";
import { VoiceMatcher } from "./index";

function fragmentsOf(script: string) {
  const matcher = new VoiceMatcher();
  matcher.setScript(script);
  return matcher.fragments.map((f) => [f.text, f.wordStart, f.wordEnd]);
}

describe("setScript on the welcome script", () => {
  it("gives 63 words and these 11 fragments", () => {
    const matcher = new VoiceMatcher();
    matcher.setScript(WELCOME_SCRIPT);
    expect(matcher.getWordCount()).toBe(63);
    expect(matcher.words.slice(11, 14)).toEqual(["ad", "lib", "anytime"]);
    expect(matcher.fragments).toEqual(
      [
        [0, 2, "Welcome to Corvella.", "welcome to corvella"],
        [3, 10, "This teleprompter follows your voice as you speak.", "this teleprompter follows your voice as you speak"],
        [11, 13, "Ad-lib anytime", "adlib anytime"],
        [14, 24, "it keeps listening and resumes when you return to the script.", "it keeps listening and resumes when you return to the script"],
        [25, 32, "Connect your Orvane prompter as a second display", "connect your orvane prompter as a second display"],
        [33, 37, "choose it under Output Display", "choose it under output display"],
        [38, 42, "then click Fullscreen to Prompter.", "then click fullscreen to prompter"],
        [43, 49, "If text looks backwards through the glass", "if text looks backwards through the glass"],
        [50, 54, "press M to toggle mirror.", "press m to toggle mirror"],
        [55, 60, "Space starts or stops voice follow", "space starts or stops voice follow"],
        [61, 62, "R resets.", "r resets"],
      ].map(([wordStart, wordEnd, text, normalized], index) => ({ text, normalized, index, wordStart, wordEnd })),
    );
  });
});

describe("fragment splitting", () => {
  it.each<[string, string, Array<[string, number, number]>]>([
    ["clauses gather to three words", "One, two, three, four, five.", [["One, two, three", 0, 2], ["four, five.", 3, 4]]],
    ["every clause separator joins as a comma", "a, b; c: d - e, f", [["a, b, c", 0, 2], ["d, e, f", 3, 5]]],
    ["an abbreviation ends a sentence", "Mr. Smith spoke.", [["Mr.", 0, 0], ["Smith spoke.", 1, 2]]],
    ["an ellipsis splits only where white space follows", "Wait... what?", [["Wait...", 0, 0], ["what?", 1, 1]]],
    [
      "a decimal point does not split; a capital after a point does",
      "It is 3.14 today. U.S.A rocks",
      [["It is 3.14 today.", 0, 4], ["U.", 5, 5], ["S.", 6, 6], ["A rocks", 7, 8]],
    ],
    ["a capital directly after a point splits with nothing dropped", "Hello.World", [["Hello.", 0, 0], ["World", 1, 1]]],
    ["a single line break ends nothing", "first line\nsecond line", [["first line\nsecond line", 0, 3]]],
    [
      "paragraphs split on CR LF CR LF as on bare line feeds",
      "one two\r\n\r\nthree four",
      [["one two", 0, 1], ["three four", 2, 3]],
    ],
    ["a run of blank lines counts once", "one two\n\n \t\n\nthree", [["one two", 0, 1], ["three", 2, 2]]],
    ["a time, a list and a hyphenated word do not split", "At 3:30 a,b ad-lib", [["At 3:30 a,b ad-lib", 0, 6]]],
    ["a dash after white space splits", "go \u2013 now then", [["go, now then", 0, 2]]],
    ["pending text never carries into the next sentence", "Hi. Yo there, you all.", [["Hi.", 0, 0], ["Yo there, you all.", 1, 4]]],
    ["clauses without a word are skipped", "one, ..., two; three", [["one, two, three", 0, 2]]],
    ["a punctuation-only script has nothing", "?! \u2014 ...", []],
    ["an empty script has nothing", "", []],
  ])("%s", (_name, script, expected) => {
    expect(fragmentsOf(script)).toEqual(expected);
  });

  it("normalises each fragment's text", () => {
    const matcher = new VoiceMatcher();
    matcher.setScript("It is 3.14 today. U.S.A rocks");
    expect(matcher.fragments[0].normalized).toBe("it is 314 today");
  });

  it("lines the fragments up with the words", () => {
    const matcher = new VoiceMatcher();
    matcher.setScript("?! \u2014 ...");
    expect(matcher.getWordCount()).toBe(0);
    expect(matcher.findBestFragment("anything at all")).toEqual({ index: 0, score: 0, confident: false });
  });
});

describe("findBestFragment on the welcome script", () => {
  let matcher: VoiceMatcher;
  beforeEach(() => {
    matcher = new VoiceMatcher();
    matcher.setScript(WELCOME_SCRIPT);
  });

  it.each([
    [0, "this teleprompter follows your voice", 1, 85, true],
    [0, "corvella this teleprompter follows", 1, 58, true],
    [1, "welcome to corvella", 0, 100, true],
    [1, "as you speak ad lib anytime", 1, 41, false],
    [1, "i am", 1, 0, false],
  ])("with the current fragment %i, %j gives fragment %i, score %i", (current, spoken, index, score, confident) => {
    matcher.currentFragment = current;
    expect(matcher.findBestFragment(spoken)).toEqual({ index, score, confident });
  });

  it("scores the plain fragments behind those answers", () => {
    const [f0, f1, f2] = matcher.fragments;
    expect(matcher.scoreFragment("corvella this teleprompter follows", f0)).toBe(27); // 49 with its +22
    expect(matcher.scoreFragment("corvella this teleprompter follows", f1)).toBe(58);
    expect(matcher.scoreFragment("welcome to corvella", f1)).toBe(0); // 22 with its +22
    expect(matcher.scoreFragment("adlib anytime", f2)).toBe(100);
    expect(matcher.scoreFragment("", f2)).toBe(0);
  });

  it("never takes a fragment beyond the current one + 2", () => {
    // Fragment 3 would score 100; from fragment 0 the best candidate is fragment 0 itself (23 + 22).
    expect(matcher.findBestFragment("it keeps listening and resumes when you return to the script")).toEqual({
      index: 0,
      score: 23,
      confident: false,
    });
    matcher.currentFragment = 1;
    expect(matcher.findBestFragment("it keeps listening and resumes when you return to the script").index).toBe(3);
  });

  it("answers the current fragment unscored for a text shorter than 5 characters", () => {
    matcher.currentFragment = 4;
    expect(matcher.findBestFragment("")).toEqual({ index: 4, score: 0, confident: false });
    expect(matcher.findBestFragment("  ?? hi  ")).toEqual({ index: 4, score: 0, confident: false });
  });

  it("does not reach past the current fragment's end plus maxJump", () => {
    const near = new VoiceMatcher({ maxJump: 0 });
    near.setScript(WELCOME_SCRIPT);
    // Fragment 1 starts at word 3, beyond 2 + 0: only fragment 0 is a candidate.
    expect(near.findBestFragment("this teleprompter follows your voice")).toEqual({ index: 0, score: 0, confident: false });
  });
});

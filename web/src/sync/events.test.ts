import { describe, expect, it } from "vitest";
import { ASR_EVENT, SEEK_EVENT, SEEK_KEYS, SYNC_EVENT, SYNC_REQUEST_EVENT, seekStep } from "./events";

describe("window events", () => {
  it("are named as the native side and the other window name them", () => {
    expect([SYNC_EVENT, SYNC_REQUEST_EVENT, SEEK_EVENT, ASR_EVENT]).toEqual([
      "cv-sync",
      "cv-sync-request",
      "cv-seek",
      "asr-event",
    ]);
  });

  it.each<[string, number | undefined]>([
    ["ArrowUp", -1],
    ["ArrowDown", 1],
    ["PageUp", -5],
    ["PageDown", 5],
    ["Home", undefined],
    ["toString", undefined],
  ])("the key %s seeks by %s words", (key, words) => {
    expect(seekStep(key)).toBe(words);
  });

  it("has the four seek keys only", () => {
    expect(Object.keys(SEEK_KEYS)).toEqual(["ArrowUp", "ArrowDown", "PageUp", "PageDown"]);
  });
});

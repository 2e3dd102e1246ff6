import { describe, expect, it } from "vitest";
import {
  DEFAULT_SETTINGS,
  INITIAL_PROMPTER_STATE,
  SYNC_EVENT,
  WELCOME_SCRIPT,
  normalizeSyncState,
  type SyncState,
} from "./index";

const WELCOME_STATE: SyncState = {
  script: WELCOME_SCRIPT,
  wordIndex: 0,
  matchedIndexes: [],
  mode: "paused",
  settings: DEFAULT_SETTINGS,
  adLibbing: false,
  held: false,
  asrPartial: "",
  statusMessage: "",
};

const base = { script: "Hello there." };
const withSettings = (settings: Record<string, unknown>) => ({ ...base, settings });

describe("constants", () => {
  it("hold the welcome script, the defaults and the prompter's first state", () => {
    expect(WELCOME_SCRIPT.split("\n\n")).toHaveLength(4);
    expect(WELCOME_SCRIPT).toContain("Ad-lib anytime \u2014 it keeps listening");
    expect(WELCOME_SCRIPT.endsWith("R resets.")).toBe(true);
    expect(Object.keys(DEFAULT_SETTINGS)).toEqual([
      "fontSize", "lineHeight", "textWidthPercent", "mirrorHorizontal", "mirrorVertical", "focusBandPercent",
      "theme", "scrollSpeed", "smoothness", "alwaysOnTop", "monitorIndex",
    ]);
    expect(INITIAL_PROMPTER_STATE).toEqual({ ...WELCOME_STATE, statusMessage: "Waiting for control room\u2026" });
    expect(SYNC_EVENT).toBe("cv-sync");
    expect(Object.isFrozen(DEFAULT_SETTINGS) && Object.isFrozen(INITIAL_PROMPTER_STATE)).toBe(true);
  });
});

describe("normalizeSyncState", () => {
  type Case = [string, unknown, ((state: SyncState) => unknown) | null, unknown];
  const state = (s: SyncState) => s;
  const cases: Case[] = [
    ["null is rejected", null, null, null],
    ["an absent value is rejected", undefined, null, null],
    ["false is rejected", false, null, null],
    ["0 is rejected", 0, null, null],
    ["7 is rejected", 7, null, null],
    ["true is rejected", true, null, null],
    ["the empty text is rejected", "", null, null],
    ["a non-empty text is rejected", "{\"script\":\"x\"}", null, null],
    ["an empty object gives the welcome state", {}, state, WELCOME_STATE],
    ["an empty list gives the welcome state", [], state, WELCOME_STATE],
    ["a wrapper is unwrapped", { state: { script: "Go on.", wordIndex: 3 } }, (s) => [s.script, s.wordIndex], ["Go on.", 3]],
    ["a wrapper with a null script is not unwrapped", { script: null, state: { script: "Go on." } }, (s) => s.script, WELCOME_SCRIPT],
    ["a wrapper whose state is null is not unwrapped", { state: null }, (s) => s.script, WELCOME_SCRIPT],
    ["a script of 42 gives the welcome script", { script: 42 }, (s) => s.script, WELCOME_SCRIPT],
    ["an empty script is rejected", { script: "" }, null, null],
    ["a blank script is rejected", { script: "  \n\n \t\u00a0\u3000" }, null, null],
    ["a blank script is rejected inside a wrapper", { state: { script: " \n " } }, null, null],
    ["a script of punctuation only is accepted", { script: "?!" }, (s) => s.script, "?!"],
    ["the script is not trimmed", { script: "  Hi \n" }, (s) => s.script, "  Hi \n"],
    ["wordIndex \"12\" gives 12", { ...base, wordIndex: "12" }, (s) => s.wordIndex, 12],
    ["wordIndex -4 gives 0", { ...base, wordIndex: -4 }, (s) => s.wordIndex, 0],
    ["wordIndex null gives 0", { ...base, wordIndex: null }, (s) => s.wordIndex, 0],
    ["wordIndex \"x\" gives 0", { ...base, wordIndex: "x" }, (s) => s.wordIndex, 0],
    ["wordIndex 2.5 stays 2.5", { ...base, wordIndex: 2.5 }, (s) => s.wordIndex, 2.5],
    ["wordIndex -0 gives 0", { ...base, wordIndex: -0 }, (s) => Object.is(s.wordIndex, 0), true],
    ["matchedIndexes keep finite numbers only", { ...base, matchedIndexes: [1, "2", null, 3.5, -1, 1] }, (s) => s.matchedIndexes, [1, 3.5, -1, 1]],
    ["matchedIndexes that are no list give an empty list", { ...base, matchedIndexes: { 0: 1 } }, (s) => s.matchedIndexes, []],
    ["mode \"Voice\" gives paused", { ...base, mode: "Voice" }, (s) => s.mode, "paused"],
    ["mode scroll stays", { ...base, mode: "scroll" }, (s) => s.mode, "scroll"],
    ["fontSize 0 gives 48", withSettings({ fontSize: 0 }), (s) => s.settings.fontSize, 48],
    ["fontSize \"60\" gives 60", withSettings({ fontSize: "60" }), (s) => s.settings.fontSize, 60],
    ["fontSize -10 stays -10", withSettings({ fontSize: -10 }), (s) => s.settings.fontSize, -10],
    ["fontSize null gives 48", withSettings({ fontSize: null }), (s) => s.settings.fontSize, 48],
    ["smoothness \"abc\" gives 0.18", withSettings({ smoothness: "abc" }), (s) => s.settings.smoothness, 0.18],
    ["mirrorHorizontal \"false\" gives true", withSettings({ mirrorHorizontal: "false" }), (s) => s.settings.mirrorHorizontal, true],
    ["mirrorHorizontal 0 gives false", withSettings({ mirrorHorizontal: 0 }), (s) => s.settings.mirrorHorizontal, false],
    ["mirrorHorizontal null gives false", withSettings({ mirrorHorizontal: null }), (s) => s.settings.mirrorHorizontal, false],
    ["alwaysOnTop null gives true", withSettings({ alwaysOnTop: null }), (s) => s.settings.alwaysOnTop, true],
    ["alwaysOnTop false stays false", withSettings({ alwaysOnTop: false }), (s) => s.settings.alwaysOnTop, false],
    ["theme \"Green\" gives dark", withSettings({ theme: "Green" }), (s) => s.settings.theme, "dark"],
    ["theme green stays", withSettings({ theme: "green" }), (s) => s.settings.theme, "green"],
    ["monitorIndex \"2\" gives 2", withSettings({ monitorIndex: "2" }), (s) => s.settings.monitorIndex, 2],
    ["monitorIndex \"\" gives 0", withSettings({ monitorIndex: "" }), (s) => s.settings.monitorIndex, 0],
    ["monitorIndex null stays null", withSettings({ monitorIndex: null }), (s) => s.settings.monitorIndex, null],
    ["settings that are no object give the defaults", { ...base, settings: "big" }, (s) => s.settings, DEFAULT_SETTINGS],
    ["adLibbing absent with held true gives both true", { ...base, held: true }, (s) => [s.adLibbing, s.held], [true, true]],
    ["adLibbing false with held true gives both false", { ...base, adLibbing: false, held: true }, (s) => [s.adLibbing, s.held], [false, false]],
    ["adLibbing \"0\" reads as true", { ...base, adLibbing: "0" }, (s) => [s.adLibbing, s.held], [true, true]],
    ["asrPartial 5 gives the empty text", { ...base, asrPartial: 5 }, (s) => s.asrPartial, ""],
    ["statusMessage stays", { ...base, statusMessage: "Ready" }, (s) => s.statusMessage, "Ready"],
    ["an unknown top-level member is dropped", { ...base, extra: 1 }, (s) => "extra" in s, false],
    ["an unknown settings member stays, after the defined ones", withSettings({ extra: 1, fontSize: 50 }), (s) => Object.entries(s.settings).slice(-2), [["monitorIndex", null], ["extra", 1]]],
  ];

  it.each(cases)("%s", (_name, input, read, expected) => {
    const result = normalizeSyncState(input);
    if (read === null) expect(result).toBeNull();
    else expect(read(result!)).toEqual(expected);
  });

  it("builds the members in order, with new objects, and leaves its input untouched", () => {
    const input = {
      statusMessage: "Ready",
      settings: { theme: "light", fontSize: 60 },
      matchedIndexes: [0, 1],
      script: "One two.",
      mode: "voice",
      wordIndex: 1,
    };
    const copy = structuredClone(input);
    const result = normalizeSyncState(input)!;
    expect(Object.keys(result)).toEqual([
      "script", "wordIndex", "matchedIndexes", "mode", "settings", "adLibbing", "held", "asrPartial", "statusMessage",
    ]);
    expect(input).toEqual(copy);
    expect(result.matchedIndexes).not.toBe(input.matchedIndexes);
    expect(result.settings).not.toBe(input.settings);
    expect(normalizeSyncState({ script: "x" })!.settings).not.toBe(DEFAULT_SETTINGS);
  });

  it("is idempotent", () => {
    const inputs: unknown[] = [
      {},
      { state: { script: "A.", wordIndex: "7", held: 1, settings: { fontSize: "0", monitorIndex: "3", extra: [1] } } },
      { script: "B", wordIndex: 1e300, matchedIndexes: [2, 1.5, -7], mode: "scroll", asrPartial: "um" },
      { script: "C", settings: { mirrorVertical: "no", theme: "light", scrollSpeed: -3, smoothness: 1e-9 } },
    ];
    for (const input of inputs) {
      const once = normalizeSyncState(input);
      expect(normalizeSyncState(once)).toEqual(once);
      // As the state travels: through JSON and back.
      expect(normalizeSyncState(JSON.parse(JSON.stringify(once)))).toEqual(once);
    }
    // Values JSON can't carry still normalise to themselves in memory.
    const odd = normalizeSyncState({ script: "D", wordIndex: Infinity, settings: { monitorIndex: "x" } });
    expect(normalizeSyncState(odd)).toEqual(odd);
  });

  it("does not fail on odd values", () => {
    const odd: unknown[] = [
      Object.create(null),
      { script: "x", settings: { fontSize: Object.create(null), monitorIndex: [Object.create(null)] } },
      { script: "x", wordIndex: Symbol("w"), settings: [] },
      { script: "x", wordIndex: 10n },
      {
        get script(): string {
          throw new Error("boom");
        },
      },
      () => ({ script: "x" }),
    ];
    for (const value of odd) expect(() => normalizeSyncState(value)).not.toThrow();
    expect(normalizeSyncState(odd[1])!.settings.fontSize).toBe(48);
  });
});

import { describe, expect, it } from "vitest";
import type { MonitorEntry } from "../sync/bridge";
import {
  meterPercent,
  monitorOptionText,
  openedStatus,
  readAsrMessage,
  readDevices,
  readSeekPayload,
  refreshOutcome,
  targetIndex,
} from "./controlRules";

function monitor(index: number, isPrimary: boolean, width = 1920, height = 1080, name = `D${index}`): MonitorEntry {
  return { index, name, x: 0, y: 0, width, height, isPrimary, scaleFactor: 1 };
}

describe("reading sidecar messages", () => {
  it.each<[string, unknown, unknown]>([
    ["partial text", { type: "partial", text: "hello" }, { type: "partial", text: "hello" }],
    ["partial without text", { type: "partial" }, { type: "partial", text: "" }],
    ["result with null text", { type: "result", text: null }, { type: "result", text: "" }],
    ["text that is a number is read as text", { type: "partial", text: 42 }, { type: "partial", text: "42" }],
    ["level", { type: "level", rms: 0.25 }, { type: "level", rms: 0.25 }],
    ["level without rms is 0", { type: "level" }, { type: "level", rms: 0 }],
    ["level with null rms is 0", { type: "level", rms: null }, { type: "level", rms: 0 }],
    ["level as numeric text", { type: "level", rms: " 0.5 " }, { type: "level", rms: 0.5 }],
    ["level that is no number leaves the meter", { type: "level", rms: "loud" }, { type: "level", rms: null }],
    ["level that is an object leaves the meter", { type: "level", rms: {} }, { type: "level", rms: null }],
    ["status without message is empty", { type: "status" }, { type: "status", message: "" }],
    ["error without message says error", { type: "error" }, { type: "error", message: "error" }],
    ["error with null message says error", { type: "error", message: null }, { type: "error", message: "error" }],
    ["devices missing is an empty list", { type: "devices" }, { type: "devices", devices: [] }],
    ["unknown type", { type: "hello" }, null],
    ["type in another case", { type: "Partial", text: "x" }, null],
    ["no type", { text: "x" }, null],
    ["null", null, null],
    ["a text", "partial", null],
    ["a list", [{ type: "partial" }], null],
    ["a number", 7, null],
  ])("%s", (_, raw, expected) => {
    expect(readAsrMessage(raw)).toEqual(expected);
  });

  it("keeps the usable device entries and drops the rest", () => {
    expect(
      readDevices([
        { index: 3, name: "USB" },
        { index: "4", name: "text index" },
        { index: 1.5, name: "fraction" },
        { index: 2 ** 31, name: "too large" },
        { index: -1, name: "negative is an integer" },
        { index: 5 },
        { index: 6, name: 6 },
        null,
        "mic",
        [7, "list"],
        { index: 8, name: "", extra: true },
      ]),
    ).toEqual([
      { index: 3, name: "USB" },
      { index: -1, name: "negative is an integer" },
      { index: 8, name: "" },
    ]);
    for (const notAList of [null, undefined, {}, "mics", 3]) expect(readDevices(notAList)).toEqual([]);
  });
});

describe("reading a seek payload", () => {
  it.each<[string, unknown, number]>([
    ["a number", 12, 12],
    ["a fraction is floored later", 2.9, 2.9],
    ["wordIndex number", { wordIndex: 12 }, 12],
    ["wordIndex numeric text", { wordIndex: "12" }, 12],
    ["wordIndex null gives 0", { wordIndex: null }, 0],
    ["wordIndex true gives 1", { wordIndex: true }, 1],
  ])("%s", (_, payload, expected) => {
    expect(readSeekPayload(payload)).toBe(expected);
  });

  it.each<[string, unknown]>([
    ["missing wordIndex", {}],
    ["wordIndex a word", { wordIndex: "twelve" }],
    ["wordIndex an object", { wordIndex: {} }],
    ["null payload", null],
    ["text payload", "12"],
    ["list payload", [12]],
  ])("ignores %s", (_, payload) => {
    expect(Number.isFinite(readSeekPayload(payload))).toBe(false);
  });
});

describe("display choice", () => {
  const laptop = monitor(0, true, 1366, 768, "eDP-1");
  const prompter = monitor(1, false, 1920, 1080, "HDMI-1");
  const third = monitor(2, false, 1280, 720, "DP-2");

  it.each<[string, MonitorEntry[], number | null, number | null, string]>([
    ["first refresh picks the first secondary", [laptop, prompter], null, 1, "Displays: 2 found \u00b7 prompter target 1920\u00d71080"],
    ["a listed choice is kept, primary too", [laptop, prompter], 0, 0, "Displays: 2 found \u00b7 prompter target 1366\u00d7768"],
    ["names the chosen display's size", [laptop, prompter, third], 2, 2, "Displays: 3 found \u00b7 prompter target 1280\u00d7720"],
    ["a vanished choice falls back", [laptop, prompter], 5, 1, "Displays: 2 found \u00b7 prompter target 1920\u00d71080"],
    ["one display keeps a stale index", [laptop], 5, 5, "Only laptop display found \u2014 use Win+P \u2192 Extend"],
    ["one display keeps null", [laptop], null, null, "Only laptop display found \u2014 use Win+P \u2192 Extend"],
    ["an empty list", [], null, null, "Only laptop display found \u2014 use Win+P \u2192 Extend"],
  ])("%s", (_, monitors, before, after, status) => {
    expect(refreshOutcome(monitors, before)).toEqual({ monitorIndex: after, status });
  });

  it("targets the choice, else the first secondary, else 0", () => {
    expect(targetIndex(2, [laptop, prompter])).toBe(2);
    expect(targetIndex(null, [laptop, prompter, third])).toBe(1);
    expect(targetIndex(null, [laptop])).toBe(0);
    expect(targetIndex(null, [])).toBe(0);
  });

  it("names the opened display from the page's list", () => {
    expect(openedStatus(1, [laptop, prompter], true)).toBe("Prompter on HDMI-1 (1920\u00d71080) \u00b7 borderless cover");
    expect(openedStatus(1, [laptop, prompter], false)).toBe("Prompter on HDMI-1 (1920\u00d71080)");
    expect(openedStatus(7, [laptop, prompter], false)).toBe("Prompter on HDMI-1 (1920\u00d71080)");
    expect(openedStatus(0, [laptop], false)).toBe("Prompter on eDP-1 (1366\u00d7768)");
    expect(openedStatus(0, [], true)).toBe("Prompter window opened");
  });

  it("labels monitor options", () => {
    expect(monitorOptionText(laptop)).toBe("eDP-1 (laptop) \u2014 1366\u00d7768");
    expect(monitorOptionText(prompter)).toBe("HDMI-1 (prompter) \u2014 1920\u00d71080");
  });
});

it.each<[number, number]>([
  [0, 0],
  [0.25, 45],
  [0.556, 100],
  [0.6, 100],
  [-1, 0],
])("a level of %s fills %s %% of the meter", (level, percent) => {
  expect(meterPercent(level)).toBeCloseTo(percent, 6);
});

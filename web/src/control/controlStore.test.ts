// The control window's rules, checked on its store without rendering: what
// each sidecar message, seek, frame, key and action does to the state, what
// the status line says, and what is broadcast.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SEEK_KEYS } from "../sync/events";
import { DEFAULT_SETTINGS, WELCOME_SCRIPT, type PrompterMode, type SyncState } from "../sync/syncState";
import { removeFakeBridge } from "../sync/testing/fakeBridge";
import { BOUNDS, MANUAL_SEEK_HOLD_MS, STATUS, disabledModeButtons } from "./controlRules";
import type { ControlChange, ControlStore } from "./controlStore";
import { changeAlwaysOnTop, openPrompter, refreshMonitors } from "./displayPlacement";
import { actionFor } from "./operatorActions";
import { FIRST_RECORD, LAPTOP, PROMPTER, RECORD_KEYS, pending } from "./testing/commands";
import { flush, shownStore } from "./testing/storeHarness";

const TEN_WORDS = "one two three four five six seven eight nine ten";
/** The welcome text's word count. */
const WELCOME_WORDS = 63;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance", "Date"] });
});

afterEach(() => {
  removeFakeBridge();
  vi.useRealTimers();
});

async function enter(store: ControlStore, mode: PrompterMode): Promise<void> {
  if (mode === "voice") await store.startVoice();
  if (mode === "scroll") await store.startAutoScroll();
  await flush();
}

async function speak(store: ControlStore, raw: unknown): Promise<void> {
  store.handleAsrMessage(raw);
  await flush();
}

/** Presses a hot key as the key handler would. */
async function press(store: ControlStore, key: string, code = ""): Promise<void> {
  const action = actionFor({ key, code });
  if (!action) throw new Error(`no hot key ${key}`);
  action.run(store);
  await flush();
}

/** Runs auto-scroll frames every `step` ms for `ms` ms, on the fake clock. */
async function runFrames(store: ControlStore, ms: number, step = 1000 / 60): Promise<void> {
  const end = performance.now() + ms;
  while (performance.now() + step <= end + 1e-9) {
    vi.advanceTimersByTime(step);
    store.autoScrollFrame(performance.now());
    await flush();
  }
}

/** Auto scroll as the window starts it: the mode, then the loop from now. */
async function autoScroll(store: ControlStore): Promise<void> {
  await enter(store, "scroll");
  store.restartAutoScroll(performance.now());
}

describe("state and broadcast", () => {
  it("sends the first record once shown, then the script's hand-over as a new record", async () => {
    const { broadcasts } = await shownStore();
    const [first, second] = broadcasts();
    expect(broadcasts()).toHaveLength(2);
    expect(Object.keys(first)).toEqual(RECORD_KEYS);
    expect(first).toEqual(FIRST_RECORD);
    expect(second).toEqual(first);
    expect(second.matchedIndexes).not.toBe(first.matchedIndexes);
  });

  it("broadcasts a script change twice: the new text at the old place, then at word 0", async () => {
    const { store, broadcasts } = await shownStore();
    store.seekTo(6);
    await flush();
    const before = broadcasts().length;
    store.setScript("one two three");
    await flush();
    expect(broadcasts().slice(before).map((state) => [state.script, state.wordIndex, state.matchedIndexes])).toEqual([
      ["one two three", 6, [0, 1, 2, 3, 4, 5, 6]],
      ["one two three", 0, []],
    ]);
  });

  it("sends the values set in one step as one record", async () => {
    const { store, broadcasts, latest } = await shownStore();
    const before = broadcasts().length;
    store.setScript("one two three");
    store.setStatusMessage("Imported a.txt");
    await flush();
    expect(broadcasts().slice(before).map((state) => [state.wordIndex, state.statusMessage])).toEqual([
      [0, "Imported a.txt"],
      [0, "Imported a.txt"],
    ]);
    expect(latest().script).toBe("one two three");
  });

  it("sends a step's record in a microtask after the step, once, with its latest values, before any timer", async () => {
    const { store, broadcasts } = await shownStore({}, TEN_WORDS);
    const before = broadcasts().length;
    store.seekTo(3);
    store.updateSettings({ fontSize: 60 });
    store.setStatusMessage("Imported a.txt");
    expect(broadcasts().length).toBe(before);
    await Promise.resolve();
    const sent = broadcasts().slice(before);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toBe(store.getSnapshot().syncState);
    expect(sent[0]).toMatchObject({ wordIndex: 3, settings: { fontSize: 60 }, statusMessage: "Imported a.txt" });
    await flush();
    vi.runAllTimers();
    await flush();
    expect(broadcasts().length).toBe(before + 1);
  });

  // The script's row sends twice: the new text, then its hand-over at word 0.
  it.each<[keyof ControlChange, unknown, number]>([
    ["script", "one two three", 2],
    ["wordIndex", 4, 1],
    ["matchedIndexes", [0, 1], 1],
    ["mode", "scroll", 1],
    ["settings", { ...DEFAULT_SETTINGS, theme: "light" }, 1],
    ["adLibbing", true, 1],
    ["asrPartial", "hello there", 1],
    ["statusMessage", "Imported a.txt", 1],
  ])("broadcasts a change of %s alone", async (key, value, records) => {
    const { store, broadcasts } = await shownStore({}, TEN_WORDS);
    const before = broadcasts().length;
    store.update({ [key]: value });
    await flush();
    const sent = broadcasts().slice(before);
    expect(sent).toHaveLength(records);
    expect(sent[0][key as keyof SyncState]).toEqual(value);
    expect(sent[0].held).toBe(sent[0].adLibbing);
  });

  it.each<[string, (store: ControlStore) => void]>([
    ["the welcome text set again", (store) => store.setScript(WELCOME_SCRIPT)],
    ["a level message", (store) => store.handleAsrMessage({ type: "level", rms: 0.3 })],
    ["a device choice", (store) => store.setDeviceIndex(null)],
    ["an edit of the model path", (store) => store.setModelPath("/models/other")],
    ["clearing Show preview", (store) => store.setShowPreview(false)],
    ["a device list", (store) => store.handleAsrMessage({ type: "devices", devices: [{ index: 2, name: "B" }] })],
  ])("sends nothing for %s", async (_, act) => {
    const { store, broadcasts } = await shownStore();
    store.handleAsrMessage({ type: "devices", devices: [{ index: 4, name: "USB" }] });
    await flush();
    const before = broadcasts().length;
    act(store);
    await flush();
    expect(broadcasts().length).toBe(before);
  });

  it("typing during voice follow restarts at word 0 and keeps the mode", async () => {
    const { store, latest } = await shownStore();
    await enter(store, "voice");
    await speak(store, { type: "partial", text: "welcome to corvella" });
    expect(latest().wordIndex).toBe(2);
    store.setScript(WELCOME_SCRIPT + "!");
    await flush();
    expect(latest()).toMatchObject({ mode: "voice", wordIndex: 0, matchedIndexes: [], adLibbing: false });
  });

  it("sends nothing once the window is gone", async () => {
    const { store, broadcasts } = await shownStore();
    const before = broadcasts().length;
    store.detach();
    store.seekTo(5);
    await flush();
    expect(broadcasts().length).toBe(before);
  });

  it("composes settings patches, each on the one before, without bounds", async () => {
    const { store, latest } = await shownStore();
    store.updateSettings({ fontSize: 500 });
    store.updateSettings({ theme: "green" });
    await flush();
    expect(latest().settings).toEqual({ ...DEFAULT_SETTINGS, fontSize: 500, theme: "green" });
  });
});

describe("speech messages", () => {
  const LISTENING = STATUS.listening;

  it.each<[string, PrompterMode, unknown, string]>([
    ["a plain status in voice is dropped", "voice", { type: "status", message: "listening" }, LISTENING],
    ["a failure status in voice shows", "voice", { type: "status", message: "Mic FAILED" }, "Mic FAILED"],
    ["an error status in voice shows", "voice", { type: "status", message: "eRRor 5" }, "eRRor 5"],
    ["a not-found status in voice shows", "voice", { type: "status", message: "model Not Found" }, "model Not Found"],
    ["a stopped status in voice shows", "voice", { type: "status", message: "Stream stopped" }, "Stream stopped"],
    ["a plain status when paused shows", "paused", { type: "status", message: "listening" }, "listening"],
    ["a plain status when scrolling shows", "scroll", { type: "status", message: "ready" }, "ready"],
    ["a status without message when paused empties the line", "paused", { type: "status" }, ""],
    ["an error without message", "voice", { type: "error" }, "ASR: error"],
    ["an error", "paused", { type: "error", message: "Bad ASR JSON: x" }, "ASR: Bad ASR JSON: x"],
  ])("%s", async (_, mode, message, expected) => {
    const { store, latest } = await shownStore();
    await enter(store, mode);
    await speak(store, message);
    expect(store.getSnapshot().statusMessage).toBe(expected);
    expect(latest().statusMessage).toBe(expected);
  });

  it("picks the first device once, and again after the operator chose the default", async () => {
    const { store, lastArgs } = await shownStore();
    const devices = () => store.getSnapshot().deviceIndex;
    await speak(store, { type: "devices", devices: [{ index: 3, name: "USB Mic" }, { index: 5, name: "Webcam" }] });
    expect(devices()).toBe(3);
    store.setDeviceIndex(5);
    await speak(store, { type: "devices", devices: [{ index: 3, name: "USB Mic" }, { index: 5, name: "Webcam" }] });
    expect(devices()).toBe(5);
    store.setDeviceIndex(null);
    await speak(store, { type: "devices", devices: [{ index: 3, name: "USB Mic" }] });
    expect(devices()).toBe(3);
    // An empty list empties the devices and keeps the choice for the next start.
    await speak(store, { type: "devices", devices: [] });
    expect(store.getSnapshot()).toMatchObject({ devices: [], deviceIndex: 3 });
    store.setModelPath("/models/en");
    await store.startVoice();
    expect(lastArgs("asr_start")).toEqual({ modelPath: "/models/en", deviceIndex: 3 });
  });

  it.each<PrompterMode>(["paused", "scroll"])("moves nothing with partials and results in %s", async (mode) => {
    const { store, latest } = await shownStore();
    await enter(store, mode);
    await speak(store, { type: "partial", text: "welcome to corvella" });
    expect(latest()).toMatchObject({ asrPartial: "welcome to corvella", wordIndex: 0 });
    await speak(store, { type: "result", text: "welcome to corvella" });
    expect(latest()).toMatchObject({ asrPartial: "", wordIndex: 0 });
  });

  it("follows partials and results in voice follow", async () => {
    const { store, latest } = await shownStore();
    await enter(store, "voice");
    await speak(store, { type: "partial", text: "welcome to corvella" });
    expect(latest()).toMatchObject({
      wordIndex: 2,
      matchedIndexes: [0, 1, 2],
      asrPartial: "welcome to corvella",
      statusMessage: LISTENING,
    });
    // Only punctuation: the partial changes only what was heard.
    const before = latest();
    await speak(store, { type: "partial", text: "?!" });
    expect(latest()).toEqual({ ...before, asrPartial: "?!" });
    await speak(store, { type: "result", text: "..." });
    expect(latest()).toMatchObject({ wordIndex: 2, asrPartial: "", statusMessage: LISTENING });
  });

  it("shows ad-libbing and the way back on script", async () => {
    const { store, latest } = await shownStore();
    await enter(store, "voice");
    await speak(store, { type: "partial", text: "welcome to corvella" });
    vi.advanceTimersByTime(1500);
    await speak(store, { type: "partial", text: "bananas pineapples strawberries" });
    expect(latest()).toMatchObject({ wordIndex: 2, adLibbing: true, held: true, statusMessage: STATUS.adLib });
    // A partial never claims the way back; a result does.
    await speak(store, { type: "result", text: "connect your orvane prompter" });
    expect(latest()).toMatchObject({ wordIndex: 28, adLibbing: false, statusMessage: STATUS.backOnScript });
  });

  it.each<[string, unknown]>([
    ["null", null],
    ["a list", [1, 2]],
    ["a text", "partial"],
    ["no type", { text: "welcome" }],
    ["a numeric type", { type: 5 }],
    ["devices as an object", { type: "devices", devices: { index: 1, name: "x" } }],
    ["partial with an object text", { type: "partial", text: { a: 1 } }],
    ["a deep value", { type: "result", text: [[[[["welcome"]]]]] }],
  ])("takes %s without failing or leaving voice follow", async (_, raw) => {
    const { store, latest } = await shownStore();
    await enter(store, "voice");
    expect(() => store.handleAsrMessage(raw)).not.toThrow();
    await flush();
    expect(latest().mode).toBe("voice");
  });

  it.each<[unknown, number]>([
    [0.25, 0.25],
    ["noise", 0.25],
    [" 0.6 ", 0.6],
    [undefined, 0],
  ])("a level of %j leaves the input level at %s", async (rms, level) => {
    const { store } = await shownStore();
    await speak(store, { type: "level", rms: 0.25 });
    await speak(store, rms === undefined ? { type: "level" } : { type: "level", rms });
    expect(store.getSnapshot().inputLevel).toBe(level);
  });
});

describe("modes and operator actions", () => {
  it("returns to paused when voice follow cannot start, and keeps the position", async () => {
    const { store, latest } = await shownStore({
      asr_start: () => Promise.reject("Could not find sidecars/asr/asr_sidecar.py"),
    });
    store.seekTo(4);
    await enter(store, "voice");
    expect(latest()).toMatchObject({
      mode: "paused",
      wordIndex: 4,
      statusMessage: "Voice start failed: Could not find sidecars/asr/asr_sidecar.py",
    });
  });

  it("pauses at once and says Stopped once the sidecar has stopped, even in paused", async () => {
    const stop = pending();
    const { store, latest } = await shownStore({ asr_stop: stop.answer });
    await enter(store, "voice");
    await speak(store, { type: "partial", text: "welcome" });
    void store.stopFollow();
    await flush();
    expect(latest()).toMatchObject({ mode: "paused", asrPartial: "", statusMessage: STATUS.listening });
    stop.reject("broken pipe");
    await flush();
    expect(latest().statusMessage).toBe("Stopped");
    void store.stopFollow();
    await flush();
    stop.resolve();
    await flush();
    expect(stop.calls).toHaveLength(2);
    expect(latest()).toMatchObject({ mode: "paused", statusMessage: "Stopped" });
  });

  it("starts auto scroll only after the sidecar stopped, at the current word", async () => {
    const stop = pending();
    const { store, latest } = await shownStore({ asr_stop: stop.answer });
    await enter(store, "voice");
    void store.startAutoScroll();
    // Until the stop is answered voice follow still runs.
    await speak(store, { type: "partial", text: "welcome to corvella" });
    expect(latest()).toMatchObject({ mode: "voice", wordIndex: 2 });
    stop.resolve();
    await flush();
    expect(latest()).toMatchObject({
      mode: "scroll",
      wordIndex: 2,
      asrPartial: "",
      adLibbing: false,
      statusMessage: "Auto scrolling \u00b7 100 wpm",
    });
  });

  type Action = "startAutoScroll" | "startVoice" | "stopFollow";
  it.each<[string, Action, Action, PrompterMode]>([
    ["Auto Scroll then Voice Follow", "startAutoScroll", "startVoice", "voice"],
    ["Pause then Voice Follow", "stopFollow", "startVoice", "voice"],
    ["Pause then Auto Scroll", "stopFollow", "startAutoScroll", "scroll"],
  ])("a late stop never undoes a newer action: %s", async (_, first, second, mode) => {
    const stop = pending();
    const { store, latest } = await shownStore({ asr_stop: stop.answer });
    void store[first]();
    void store[second]();
    await flush();
    for (let i = 0; i < 2; i++) {
      stop.resolve();
      await flush();
      expect(latest().statusMessage).not.toBe("Stopped");
    }
    expect(latest().mode).toBe(mode);
  });

  it.each<[PrompterMode, string]>([
    ["voice", STATUS.listening],
    ["scroll", "Reset"],
    ["paused", "Reset"],
  ])("Reset in %s goes to word 0, says %s and leaves the sidecar alone", async (mode, status) => {
    const { store, latest, commands } = await shownStore();
    await enter(store, mode);
    store.seekTo(9);
    const stops = commands().filter((command) => command === "asr_stop").length;
    store.resetFollow();
    await flush();
    expect(latest()).toMatchObject({ wordIndex: 0, matchedIndexes: [], statusMessage: status, mode });
    expect(commands().filter((command) => command === "asr_stop").length).toBe(stops);
  });

  it.each<[string, unknown, string]>([
    ["success", null, "Refreshing microphones\u2026"],
    ["failure", () => Promise.reject("Broken pipe (os error 32)"), "Mic list failed: Broken pipe (os error 32)"],
  ])("Refresh mics reports its %s", async (_, answer, status) => {
    const { store } = await shownStore({ asr_list_devices: answer });
    await store.refreshMicrophones();
    expect(store.getSnapshot().statusMessage).toBe(status);
  });

  it.each<[PrompterMode, { voice: boolean; scroll: boolean }]>([
    ["paused", { voice: false, scroll: false }],
    ["voice", { voice: true, scroll: false }],
    ["scroll", { voice: false, scroll: true }],
  ])("in %s the mode buttons disabled are %j", async (mode, disabled) => {
    const { store } = await shownStore();
    await enter(store, mode);
    expect(disabledModeButtons(store.getSnapshot().mode)).toEqual(disabled);
  });

  it("shows a new speed in the status line only while scrolling", async () => {
    const { store, latest } = await shownStore();
    store.changeSpeed(120);
    await flush();
    expect(latest().settings.scrollSpeed).toBe(120);
    expect(latest().statusMessage).not.toContain("wpm");
    await enter(store, "scroll");
    store.changeSpeed(125);
    await flush();
    expect(latest().statusMessage).toBe("Auto scrolling \u00b7 125 wpm");
  });
});

describe("seekTo", () => {
  it.each<[number, number, number[]]>([
    [25, 9, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]],
    [-3, 0, [0]],
    [4.7, 4, [0, 1, 2, 3, 4]],
    [0, 0, [0]],
  ])("a seek to %s on ten words goes to word %s", async (target, word, matched) => {
    const { store, latest } = await shownStore({}, TEN_WORDS);
    store.seekTo(target);
    await flush();
    expect(latest()).toMatchObject({ wordIndex: word, matchedIndexes: matched });
    expect([store.matcher.currentPosition, [...store.matcher.matchedPositions]]).toEqual([word, matched]);
  });

  it("leaves only the words up to the target spoken, backwards too", async () => {
    const { store, latest } = await shownStore({}, TEN_WORDS);
    store.seekTo(8);
    store.seekTo(4);
    await flush();
    expect(latest().matchedIndexes).toEqual([0, 1, 2, 3, 4]);
  });

  it("changes neither the mode nor the ad-lib state nor what was heard", async () => {
    const { store, latest } = await shownStore();
    await enter(store, "voice");
    await speak(store, { type: "partial", text: "welcome to corvella" });
    vi.advanceTimersByTime(1500);
    await speak(store, { type: "partial", text: "bananas pineapples strawberries" });
    const before = latest();
    expect(before.adLibbing).toBe(true);
    store.seekTo(20);
    await flush();
    expect(latest()).toEqual({ ...before, wordIndex: 20, matchedIndexes: [...Array(21).keys()] });
  });

  it("does nothing on a script without words: no move, no broadcast, no hold", async () => {
    const { store, broadcasts, latest } = await shownStore({}, "?!");
    await autoScroll(store);
    const count = broadcasts().length;
    store.seekTo(3);
    await flush();
    expect(broadcasts().length).toBe(count);
    // With words again the loop moves at once: the seek started no hold.
    store.setScript(TEN_WORDS);
    await flush();
    const from = broadcasts().length;
    await runFrames(store, 800);
    expect(latest().wordIndex).toBe(1);
    expect(broadcasts().slice(from).some((state) => state.statusMessage === STATUS.manualScroll)).toBe(false);
  });

  it.each<[string, unknown, number]>([
    ["the number 12", 12, 12],
    ["wordIndex 12", { wordIndex: 12 }, 12],
    ["wordIndex as the text 12", { wordIndex: "12" }, 12],
    ["wordIndex null", { wordIndex: null }, 0],
    ["wordIndex 2.9", { wordIndex: 2.9 }, 2],
    ["a word beyond the end", { wordIndex: 104 }, WELCOME_WORDS - 1],
  ])("a cv-seek with %s seeks word %s", async (_, payload, word) => {
    const { store, latest } = await shownStore();
    store.seekTo(5);
    store.handleSeekRequest(payload);
    await flush();
    expect(latest().wordIndex).toBe(word);
  });

  it.each<[string, unknown]>([
    ["the text 12", "12"],
    ["null", null],
    ["no wordIndex", {}],
    ["a wordIndex that is no number", { wordIndex: "twelve" }],
  ])("a cv-seek with %s is ignored", async (_, payload) => {
    const { store, broadcasts } = await shownStore();
    store.seekTo(5);
    await flush();
    const count = broadcasts().length;
    store.handleSeekRequest(payload);
    await flush();
    expect(broadcasts().length).toBe(count);
  });
});

describe("auto scroll", () => {
  it.each<[number, number, number]>([
    [100, 3000, 0.6],
    [20, 9100, 3],
  ])("at %s wpm crosses a word every so often, one broadcast per word", async (speed, ms, every) => {
    const { store, broadcasts, latest } = await shownStore({}, TEN_WORDS);
    store.changeSpeed(speed);
    await autoScroll(store);
    const from = broadcasts().length;
    const start = performance.now();
    const crossings: number[] = [];
    let last = latest().wordIndex;
    while (performance.now() - start < ms) {
      await runFrames(store, 1000 / 60);
      if (latest().wordIndex !== last) {
        last = latest().wordIndex;
        crossings.push((performance.now() - start) / 1000);
      }
    }
    expect(crossings.length).toBe(Math.floor(ms / 1000 / every));
    crossings.forEach((time, i) => expect(time).toBeCloseTo((i + 1) * every, 1));
    expect(broadcasts().length - from).toBe(crossings.length);
    expect(latest().matchedIndexes).toEqual([...Array(crossings.length + 1).keys()]);
  });

  it("counts a late frame as 0.05 s at most", async () => {
    const { store, latest } = await shownStore({}, TEN_WORDS);
    store.changeSpeed(200);
    await autoScroll(store);
    await runFrames(store, 100);
    vi.advanceTimersByTime(2000);
    store.autoScrollFrame(performance.now());
    await flush();
    // 200 wpm for 0.15 s of counted time is half a word.
    expect(latest().wordIndex).toBe(0);
    await runFrames(store, 200);
    expect(latest().wordIndex).toBe(1);
  });

  it("never moves backwards when the first frame is stamped before the loop started", async () => {
    const { store, broadcasts } = await shownStore();
    vi.advanceTimersByTime(1000);
    const from = broadcasts().length;
    await autoScroll(store);
    store.autoScrollFrame(performance.now() - 12);
    await runFrames(store, 200);
    const words = broadcasts().slice(from).map((state) => state.wordIndex);
    expect(Math.min(...words)).toBe(0);
  });

  it("holds for 900 ms after a seek, says so, then goes on from the target", async () => {
    const { store, broadcasts, latest } = await shownStore({}, TEN_WORDS);
    await autoScroll(store);
    await runFrames(store, 700);
    expect(latest().wordIndex).toBe(1);
    store.seekTo(6);
    await flush();
    expect(latest()).toMatchObject({ wordIndex: 6, statusMessage: STATUS.manualScroll, mode: "scroll" });
    const from = broadcasts().length;
    await runFrames(store, MANUAL_SEEK_HOLD_MS - 20);
    expect(broadcasts().length).toBe(from);
    // The hold's time is used up, not caught up: the next word comes 0.6 s after it ends.
    await runFrames(store, 560);
    expect(latest().wordIndex).toBe(6);
    await runFrames(store, 120);
    expect(latest()).toMatchObject({ wordIndex: 7, statusMessage: STATUS.manualScroll });
  });

  it("stays at the last word until the script changes, then goes on from word 0", async () => {
    const { store, broadcasts, latest } = await shownStore({}, "one two three");
    store.changeSpeed(200);
    await autoScroll(store);
    await runFrames(store, 1500);
    expect(latest()).toMatchObject({ wordIndex: 2, mode: "scroll" });
    const count = broadcasts().length;
    await runFrames(store, 1000);
    expect(broadcasts().length).toBe(count);
    store.setScript("one two three four");
    await flush();
    expect(latest()).toMatchObject({ wordIndex: 0, mode: "scroll" });
    await runFrames(store, 400);
    expect(latest().wordIndex).toBe(1);
  });
});

describe("hot keys", () => {
  it.each<["fontSize" | "scrollSpeed", number, string[], number]>([
    ["fontSize", BOUNDS.fontSize.max - 2, ["+", "+"], BOUNDS.fontSize.max],
    ["fontSize", BOUNDS.fontSize.max - 2, ["=", "="], BOUNDS.fontSize.max],
    ["fontSize", BOUNDS.fontSize.min + 2, ["-"], BOUNDS.fontSize.min],
    ["fontSize", BOUNDS.fontSize.min + 4, ["_", "_"], BOUNDS.fontSize.min],
    ["fontSize", 48, ["+", "-", "-"], 44],
    ["scrollSpeed", BOUNDS.scrollSpeed.max - 5, ["]"], BOUNDS.scrollSpeed.max],
    ["scrollSpeed", BOUNDS.scrollSpeed.max - 5, ["}", "}"], BOUNDS.scrollSpeed.max],
    ["scrollSpeed", BOUNDS.scrollSpeed.min + 5, ["["], BOUNDS.scrollSpeed.min],
    ["scrollSpeed", BOUNDS.scrollSpeed.min + 10, ["{", "{"], BOUNDS.scrollSpeed.min],
    ["scrollSpeed", 100, ["]"], 110],
  ])("%s from %s with %j gives %s", async (setting, start, keys, expected) => {
    const { store, latest } = await shownStore();
    store.updateSettings({ [setting]: start });
    for (const value of keys) await press(store, value);
    expect(latest().settings[setting]).toBe(expected);
  });

  it("keeps the status line when a speed key changes the speed in scroll", async () => {
    const { store, latest } = await shownStore();
    await enter(store, "scroll");
    await press(store, "]");
    expect(latest()).toMatchObject({ settings: { scrollSpeed: 110 }, statusMessage: "Auto scrolling \u00b7 100 wpm" });
  });

  it("M toggles horizontal mirroring only", async () => {
    const { store, latest } = await shownStore();
    await press(store, "m");
    expect(latest().settings).toMatchObject({ mirrorHorizontal: true, mirrorVertical: false });
    await press(store, "M");
    expect(latest().settings).toMatchObject({ mirrorHorizontal: false, mirrorVertical: false });
  });

  it.each<[string, number, number]>([
    ["ArrowDown", 10, 11],
    ["ArrowUp", 10, 9],
    ["PageDown", 10, 15],
    ["PageUp", 10, 5],
    ["ArrowUp", 0, 0],
    ["PageUp", 3, 0],
    ["PageDown", WELCOME_WORDS - 3, WELCOME_WORDS - 1],
  ])("%s from word %s goes to word %s", async (name, from, to) => {
    const { store, latest } = await shownStore();
    store.seekTo(from);
    await press(store, name);
    expect(latest().wordIndex).toBe(to);
  });

  it("seeks by the same steps as the prompter window", () => {
    expect(Object.keys(SEEK_KEYS).map((name) => [name, actionFor({ key: name, code: "" }) !== undefined])).toEqual([
      ["ArrowUp", true],
      ["ArrowDown", true],
      ["PageUp", true],
      ["PageDown", true],
    ]);
  });

  it("ArrowUp at word 0 in scroll still holds and says so", async () => {
    const { store, latest } = await shownStore();
    await enter(store, "scroll");
    await press(store, "ArrowUp");
    expect(latest()).toMatchObject({ wordIndex: 0, statusMessage: STATUS.manualScroll });
  });

  it.each<[string, PrompterMode, { key: string; code: string }, PrompterMode, string]>([
    ["Space in paused starts voice follow", "paused", { key: " ", code: "Space" }, "voice", "asr_start"],
    ["Space in voice pauses", "voice", { key: " ", code: "Space" }, "paused", "asr_stop"],
    ["Space in scroll pauses, no voice", "scroll", { key: " ", code: "Space" }, "paused", "asr_stop"],
    ["Space by its code on another layout", "paused", { key: "Unidentified", code: "Space" }, "voice", "asr_start"],
    ["S in paused starts auto scroll", "paused", { key: "s", code: "KeyS" }, "scroll", "asr_stop"],
    ["S in voice stops the sidecar and scrolls", "voice", { key: "S", code: "KeyS" }, "scroll", "asr_stop"],
    ["S in scroll pauses", "scroll", { key: "s", code: "KeyS" }, "paused", "asr_stop"],
  ])("%s", async (_, from, event, mode, command) => {
    const { store, latest, commands } = await shownStore();
    await enter(store, from);
    const sent = commands().length;
    actionFor(event)!.run(store);
    await flush();
    expect(latest().mode).toBe(mode);
    expect(commands().slice(sent)).toContain(command);
    expect(commands().slice(sent)).not.toContain("asr_start" === command ? "asr_stop" : "asr_start");
  });

  it("acts on no other key", () => {
    for (const key of ["Tab", "Enter", "d", "Home", "Escape", "ArrowLeft"]) {
      expect(actionFor({ key, code: "" })).toBeUndefined();
    }
  });
});

describe("display placement", () => {
  it("picks the first secondary display, keeps a listed choice and names it", async () => {
    const { store, latest } = await shownStore();
    await refreshMonitors(store);
    await flush();
    expect(store.getSnapshot().monitors).toEqual([LAPTOP, PROMPTER]);
    expect(latest()).toMatchObject({
      settings: { ...DEFAULT_SETTINGS, monitorIndex: 1 },
      statusMessage: "Displays: 2 found \u00b7 prompter target 1920\u00d71080",
    });
    store.updateSettings({ monitorIndex: 0 });
    await refreshMonitors(store);
    await flush();
    expect(latest()).toMatchObject({
      settings: { monitorIndex: 0 },
      statusMessage: "Displays: 2 found \u00b7 prompter target 1366\u00d7768",
    });
    await openPrompter(store, true);
    expect(store.getSnapshot().statusMessage).toBe("Prompter on eDP-1 (1366\u00d7768) \u00b7 borderless cover");
  });

  it("with one display keeps the index null and opens on display 0", async () => {
    const { store, bridge } = await shownStore({ get_monitors: [LAPTOP] });
    await refreshMonitors(store);
    expect(store.getSnapshot().statusMessage).toBe("Only laptop display found \u2014 use Win+P \u2192 Extend");
    expect(store.getSnapshot().settings.monitorIndex).toBeNull();
    await openPrompter(store, false);
    expect(bridge.invoke).toHaveBeenCalledWith("place_prompter_on_monitor", { monitorIndex: 0, fullscreen: false });
    expect(store.getSnapshot().statusMessage).toBe("Prompter on eDP-1 (1366\u00d7768)");
  });

  it("keeps the list and settings when the refresh fails", async () => {
    const { store, bridge } = await shownStore();
    await refreshMonitors(store);
    const before = store.getSnapshot();
    bridge.answers.set("get_monitors", () => Promise.reject("no display server"));
    await refreshMonitors(store);
    expect(store.getSnapshot()).toMatchObject({
      statusMessage: "Monitor list failed: no display server",
      monitors: before.monitors,
      settings: before.settings,
    });
  });

  it("opens in order, then rebroadcasts the latest state twice, and no more", async () => {
    const { store, bridge, broadcasts, latest } = await shownStore();
    await refreshMonitors(store);
    changeAlwaysOnTop(store, false);
    await flush();
    const from = bridge.invoke.mock.calls.length;
    const atPress = latest();
    await openPrompter(store, true);
    await flush();
    expect(bridge.invoke.mock.calls.slice(from)).toEqual([
      ["open_prompter_window", {}],
      ["broadcast_sync", { state: atPress }],
      ["set_prompter_always_on_top", { alwaysOnTop: false }],
      ["place_prompter_on_monitor", { monitorIndex: 1, fullscreen: true }],
      ["broadcast_sync", { state: expect.objectContaining({ statusMessage: "Prompter on HDMI-1 (1920\u00d71080) \u00b7 borderless cover" }) }],
    ]);
    const count = broadcasts().length;
    await speak(store, { type: "status", message: "later" });
    await vi.advanceTimersByTimeAsync(399);
    expect(broadcasts().length).toBe(count + 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(broadcasts().length).toBe(count + 2);
    expect(latest().statusMessage).toBe("later");
    await vi.advanceTimersByTimeAsync(600);
    expect(broadcasts().length).toBe(count + 3);
    await vi.advanceTimersByTimeAsync(5000);
    expect(broadcasts().length).toBe(count + 3);
  });

  it("sends the newest state after the window opened, not the one of the press", async () => {
    const open = pending();
    const { store, bridge } = await shownStore({ open_prompter_window: open.answer });
    const opening = openPrompter(store, false);
    store.seekTo(7);
    await flush();
    const answered = bridge.invoke.mock.calls.length;
    open.resolve();
    await opening;
    const resend = bridge.invoke.mock.calls.slice(answered)[0];
    expect(resend).toEqual(["broadcast_sync", { state: expect.objectContaining({ wordIndex: 7 }) }]);
  });

  it.each<[string, boolean]>([
    ["open_prompter_window", false],
    ["set_prompter_always_on_top", true],
    ["place_prompter_on_monitor", true],
  ])("reports a failed %s and stops there", async (failing, rebroadcasts) => {
    const { store, bridge, broadcasts } = await shownStore({ [failing]: () => Promise.reject("no window") });
    const from = bridge.invoke.mock.calls.length;
    await openPrompter(store, false);
    await flush();
    expect(store.getSnapshot().statusMessage).toBe("Display error: no window");
    const sent = bridge.invoke.mock.calls.slice(from).map(([command]) => command);
    expect(sent.filter((command) => command !== "broadcast_sync").pop()).toBe(failing);
    const count = broadcasts().length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(broadcasts().length).toBe(count + (rebroadcasts ? 2 : 0));
  });

  it("drops the delayed rebroadcasts when the window goes", async () => {
    const { store, broadcasts } = await shownStore();
    await openPrompter(store, false);
    await flush();
    const count = broadcasts().length;
    store.detach();
    await vi.advanceTimersByTimeAsync(2000);
    expect(broadcasts().length).toBe(count);
  });

  it("sends the always-on-top box at once and ignores its failure", async () => {
    const { store, lastArgs, latest } = await shownStore({
      set_prompter_always_on_top: () => Promise.reject("no prompter"),
    });
    changeAlwaysOnTop(store, false);
    await flush();
    expect(lastArgs("set_prompter_always_on_top")).toEqual({ alwaysOnTop: false });
    expect(latest()).toMatchObject({ settings: { alwaysOnTop: false }, statusMessage: "Ready" });
  });
});

// Seeks, the auto-scroll loop and the hot keys. Animation frames are handed
// out by hand here, each with the time the test chooses, on the same fake
// clock that `performance.now` reads.

import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SyncState } from "../sync/syncState";
import { removeFakeBridge } from "../sync/testing/fakeBridge";
import { mountControl, settle, type Mounted } from "./testing/renderControl";

const preview = vi.hoisted(() => ({ seek: null as null | ((index: number) => void) }));

vi.mock("../prompter/PrompterView", () => ({
  PrompterView: (props: { state?: SyncState; onManualSeek?: (index: number) => void }) => {
    preview.seek = props.onManualSeek ?? null;
    return <div data-testid="preview" />;
  },
}));

vi.mock("../import/scriptImport", () => ({
  importViaDialog: vi.fn(async () => undefined),
  importDroppedFile: vi.fn(async () => undefined),
}));

const TEN_WORDS = "one two three four five six seven eight nine ten";
const MANUAL = "Manual scroll \u2014 auto resumes shortly";

let frames = new Map<number, FrameRequestCallback>();
let nextFrame = 0;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance", "Date"] });
  frames = new Map();
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    frames.set(++nextFrame, callback);
    return nextFrame;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
});

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** Runs the pending frames with this timestamp. */
async function frameAt(time: number): Promise<void> {
  const due = [...frames.values()];
  frames.clear();
  await act(async () => due.forEach((callback) => callback(time)));
  await settle();
}

/** Lets `ms` pass in frames of `step` ms, as a display would paint them. */
async function runFrames(ms: number, step = 1000 / 60): Promise<void> {
  const end = performance.now() + ms;
  while (performance.now() + step <= end + 1e-9) {
    vi.advanceTimersByTime(step);
    await frameAt(performance.now());
  }
}

async function key(init: KeyboardEventInit, target: Element = document.body): Promise<boolean> {
  let allowed = true;
  await act(async () => {
    allowed = fireEvent.keyDown(target, init);
  });
  await settle();
  return allowed;
}

async function seek(index: number): Promise<void> {
  await act(async () => preview.seek!(index));
  await settle();
}

async function setScript(text: string): Promise<void> {
  await act(async () => fireEvent.change(document.querySelector("textarea")!, { target: { value: text } }));
  await settle();
}

async function clickButton(name: string): Promise<void> {
  await act(async () => fireEvent.click(screen.getByRole("button", { name })));
  await settle();
}

async function mountWith(script: string): Promise<Mounted> {
  const control = await mountControl();
  await setScript(script);
  return control;
}

describe("seekTo", () => {
  it.each<[number, number, number[]]>([
    [25, 9, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]],
    [-3, 0, [0]],
    [4.7, 4, [0, 1, 2, 3, 4]],
    [0, 0, [0]],
  ])("a seek to %s on ten words goes to word %s", async (target, word, matched) => {
    const control = await mountWith(TEN_WORDS);
    await seek(target);
    expect(control.latest()).toMatchObject({ wordIndex: word, matchedIndexes: matched });
  });

  it("leaves only the words up to the target spoken, backwards too", async () => {
    const control = await mountWith(TEN_WORDS);
    await seek(8);
    await seek(4);
    expect(control.latest().matchedIndexes).toEqual([0, 1, 2, 3, 4]);
  });

  it("changes neither the mode nor the ad-lib state nor what was heard", async () => {
    const control = await mountControl();
    await clickButton("Voice Follow");
    await control.speak({ type: "partial", text: "welcome to corvella" });
    vi.advanceTimersByTime(1500);
    await control.speak({ type: "partial", text: "bananas pineapples strawberries" });
    const before = control.latest();
    expect(before.adLibbing).toBe(true);
    await seek(20);
    expect(control.latest()).toEqual({ ...before, wordIndex: 20, matchedIndexes: [...Array(21).keys()] });
  });

  it("does nothing on a script without words: no move, no broadcast, no hold", async () => {
    const control = await mountWith("?!");
    await clickButton("Auto Scroll");
    const count = control.broadcasts().length;
    await seek(3);
    expect(control.broadcasts().length).toBe(count);
    // With words again the loop moves at once: the seek started no hold.
    await setScript(TEN_WORDS);
    const from = control.broadcasts().length;
    await runFrames(800);
    expect(control.latest().wordIndex).toBe(1);
    expect(control.broadcasts().slice(from).some((state) => state.statusMessage === MANUAL)).toBe(false);
  });

  it.each<[string, unknown, number]>([
    ["the number 12", 12, 12],
    ["wordIndex 12", { wordIndex: 12 }, 12],
    ["wordIndex as the text 12", { wordIndex: "12" }, 12],
    ["wordIndex null", { wordIndex: null }, 0],
    ["wordIndex 2.9", { wordIndex: 2.9 }, 2],
    ["a word beyond the end", { wordIndex: 104 }, 62],
  ])("a cv-seek with %s seeks word %s", async (_, payload, word) => {
    const control = await mountControl();
    await seek(5);
    await control.deliver("cv-seek", payload);
    expect(control.latest().wordIndex).toBe(word);
  });

  it.each<[string, unknown]>([
    ["the text 12", "12"],
    ["null", null],
    ["no wordIndex", {}],
    ["a wordIndex that is no number", { wordIndex: "twelve" }],
  ])("a cv-seek with %s is ignored", async (_, payload) => {
    const control = await mountControl();
    await seek(5);
    const count = control.broadcasts().length;
    await control.deliver("cv-seek", payload);
    expect(control.broadcasts().length).toBe(count);
  });
});

describe("auto scroll", () => {
  it.each<[number, number, number]>([
    [100, 3000, 0.6],
    [20, 9100, 3],
  ])("at %s wpm crosses a word every so often, one broadcast per word", async (speed, ms, every) => {
    const control = await mountWith(TEN_WORDS);
    await act(async () => fireEvent.change(screen.getByLabelText(/^Auto-scroll speed/), { target: { value: speed } }));
    await clickButton("Auto Scroll");
    const from = control.broadcasts().length;
    const start = performance.now();
    const crossings: number[] = [];
    let last = control.latest().wordIndex;
    while (performance.now() - start < ms) {
      await runFrames(1000 / 60);
      if (control.latest().wordIndex !== last) {
        last = control.latest().wordIndex;
        crossings.push((performance.now() - start) / 1000);
      }
    }
    expect(crossings.length).toBe(Math.floor(ms / 1000 / every));
    crossings.forEach((time, i) => expect(time).toBeCloseTo((i + 1) * every, 1));
    expect(control.broadcasts().length - from).toBe(crossings.length);
    expect(control.latest().matchedIndexes).toEqual([...Array(crossings.length + 1).keys()]);
  });

  it("counts a late frame as 0.05 s at most", async () => {
    const control = await mountWith(TEN_WORDS);
    await act(async () => fireEvent.change(screen.getByLabelText(/^Auto-scroll speed/), { target: { value: 200 } }));
    await clickButton("Auto Scroll");
    await runFrames(100);
    vi.advanceTimersByTime(2000);
    await frameAt(performance.now());
    // 200 wpm for 0.15 s of counted time is half a word.
    expect(control.latest().wordIndex).toBe(0);
    await runFrames(200);
    expect(control.latest().wordIndex).toBe(1);
  });

  it("never moves backwards when the first frame is stamped before the loop started", async () => {
    const control = await mountControl();
    vi.advanceTimersByTime(1000);
    const from = control.broadcasts().length;
    await clickButton("Auto Scroll");
    await frameAt(performance.now() - 12);
    await runFrames(200);
    const words = control.broadcasts().slice(from).map((state) => state.wordIndex);
    expect(Math.min(...words)).toBe(0);
  });

  it("holds for 900 ms after a seek, says so, then goes on from the target", async () => {
    const control = await mountWith(TEN_WORDS);
    await clickButton("Auto Scroll");
    await runFrames(700);
    expect(control.latest().wordIndex).toBe(1);
    await seek(6);
    expect(control.latest()).toMatchObject({ wordIndex: 6, statusMessage: MANUAL, mode: "scroll" });
    const from = control.broadcasts().length;
    await runFrames(880);
    expect(control.broadcasts().length).toBe(from);
    // The hold's time is used up, not caught up: the next word comes 0.6 s after it ends.
    await runFrames(560);
    expect(control.latest().wordIndex).toBe(6);
    await runFrames(120);
    expect(control.latest()).toMatchObject({ wordIndex: 7, statusMessage: MANUAL });
  });

  it("stays at the last word with frames still coming, until the script changes", async () => {
    const control = await mountWith("one two three");
    await act(async () => fireEvent.change(screen.getByLabelText(/^Auto-scroll speed/), { target: { value: 200 } }));
    await clickButton("Auto Scroll");
    await runFrames(1500);
    expect(control.latest()).toMatchObject({ wordIndex: 2, mode: "scroll" });
    const count = control.broadcasts().length;
    await runFrames(1000);
    expect(control.broadcasts().length).toBe(count);
    expect(frames.size).toBe(1);
    await setScript("one two three four");
    expect(control.latest()).toMatchObject({ wordIndex: 0, mode: "scroll" });
    await runFrames(400);
    expect(control.latest().wordIndex).toBe(1);
  });

  it("restarts from the current whole word when the speed changes", async () => {
    const control = await mountWith(TEN_WORDS);
    await clickButton("Auto Scroll");
    await runFrames(1150);
    expect(control.latest().wordIndex).toBe(1);
    // 1.92 words gathered; without the restart word 2 would follow within 0.1 s.
    await key({ key: "]" });
    await runFrames(400);
    expect(control.latest().wordIndex).toBe(1);
    await runFrames(200);
    expect(control.latest().wordIndex).toBe(2);
    expect(control.latest().statusMessage).toBe("Auto scrolling \u00b7 100 wpm");
  });

  it("leaves no frame pending outside scroll", async () => {
    await mountWith(TEN_WORDS);
    expect(frames.size).toBe(0);
    await clickButton("Auto Scroll");
    expect(frames.size).toBe(1);
    await clickButton("Pause");
    expect(frames.size).toBe(0);
    await clickButton("Auto Scroll");
    cleanup();
    expect(frames.size).toBe(0);
  });
});

describe("hot keys", () => {
  it.each<[string, () => Element, boolean]>([
    ["the script editor", () => document.querySelector("textarea")!, false],
    ["the model path field", () => screen.getByLabelText("Vosk model path"), false],
    ["a slider", () => screen.getByLabelText("Font size (48px)"), false],
    ["a check box", () => screen.getByLabelText("Mirror vertical"), false],
    ["the Device list", () => screen.getByLabelText("Device"), true],
    ["a button", () => screen.getByRole("button", { name: "Pause" }), true],
    ["the page", () => document.body, true],
  ])("R from %s resets: %s", async (_, target, resets) => {
    const control = await mountControl();
    await seek(5);
    await key({ key: "R", ctrlKey: true }, target());
    expect(control.latest().wordIndex).toBe(resets ? 0 : 5);
  });

  // A focused list (or button) would act on the key too once the handler
  // returns; the hot key cancels the default so only the hot key acts.
  it.each<[string, string, KeyboardEventInit, boolean]>([
    ["Theme", "a hot key", { key: "ArrowDown" }, false],
    ["Theme", "a hot key", { key: "ArrowUp" }, false],
    ["Monitor", "a hot key", { key: "PageDown" }, false],
    ["Device", "a hot key", { key: "[" }, false],
    ["Device", "a hot key", { key: "R", ctrlKey: true }, false],
    ["Theme", "a hot key", { key: "m" }, false],
    ["Theme", "not a hot key", { key: "Tab" }, true],
    ["Theme", "not a hot key", { key: "Enter" }, true],
    ["Device", "not a hot key", { key: "d" }, true],
    ["Monitor", "not a hot key", { key: "Home" }, true],
  ])("on the %s list, %s (%j) keeps its default: %s", async (list, _kind, init, allowed) => {
    await mountControl();
    await seek(5);
    const select = screen.getByLabelText(list);
    select.focus();
    expect(await key(init, select)).toBe(allowed);
  });

  it("keys typed into a text field keep their default", async () => {
    const control = await mountControl();
    const area = document.querySelector("textarea")!;
    area.focus();
    for (const value of ["ArrowDown", "[", "r", "+"]) expect(await key({ key: value }, area)).toBe(true);
    expect(await key({ key: "ArrowUp" }, screen.getByLabelText("Font size (48px)"))).toBe(true);
    expect(control.latest().settings.scrollSpeed).toBe(100);
  });

  it("Escape leaves a text field, and the keys act again", async () => {
    const control = await mountControl();
    await seek(5);
    const area = document.querySelector("textarea")!;
    area.focus();
    await key({ key: "r" }, area);
    expect(control.latest().wordIndex).toBe(5);
    await key({ key: "Escape" }, area);
    expect(document.activeElement).not.toBe(area);
    await key({ key: "r" });
    expect(control.latest().wordIndex).toBe(0);
  });

  it.each<[string, number, string[], number]>([
    ["fontSize", 118, ["+", "+"], 120],
    ["fontSize", 118, ["=", "="], 120],
    ["fontSize", 20, ["-"], 18],
    ["fontSize", 22, ["_", "_"], 18],
    ["fontSize", 48, ["+", "-", "-"], 44],
    ["scrollSpeed", 195, ["]"], 200],
    ["scrollSpeed", 195, ["}", "}"], 200],
    ["scrollSpeed", 25, ["["], 20],
    ["scrollSpeed", 30, ["{", "{"], 20],
  ])("%s from %s with %j gives %s", async (setting, start, keys, expected) => {
    const control = await mountControl();
    const slider = setting === "fontSize" ? /^Font size/ : /^Auto-scroll speed/;
    await act(async () => fireEvent.change(screen.getByLabelText(slider), { target: { value: start } }));
    for (const value of keys) await key({ key: value });
    expect(control.latest().settings[setting as "fontSize" | "scrollSpeed"]).toBe(expected);
  });

  it("M toggles horizontal mirroring only", async () => {
    const control = await mountControl();
    await key({ key: "m" });
    expect(control.latest().settings).toMatchObject({ mirrorHorizontal: true, mirrorVertical: false });
    await key({ key: "M" });
    expect(control.latest().settings).toMatchObject({ mirrorHorizontal: false, mirrorVertical: false });
  });

  it.each<[string, number, number]>([
    ["ArrowDown", 10, 11],
    ["ArrowUp", 10, 9],
    ["PageDown", 10, 15],
    ["PageUp", 10, 5],
    ["ArrowUp", 0, 0],
    ["PageUp", 3, 0],
    ["PageDown", 60, 62],
  ])("%s from word %s goes to word %s", async (name, from, to) => {
    const control = await mountControl();
    await seek(from);
    await key({ key: name });
    expect(control.latest().wordIndex).toBe(to);
  });

  it("ArrowUp at word 0 in scroll still holds and says so", async () => {
    const control = await mountControl();
    await clickButton("Auto Scroll");
    await key({ key: "ArrowUp" });
    expect(control.latest()).toMatchObject({ wordIndex: 0, statusMessage: MANUAL });
  });

  it.each<[string, string[], string, string | null]>([
    ["Space in paused starts voice follow", [], "voice", "asr_start"],
    ["Space in voice pauses", ["Voice Follow"], "paused", "asr_stop"],
    ["Space in scroll pauses, no voice", ["Auto Scroll"], "paused", "asr_stop"],
  ])("%s", async (_, before, mode, command) => {
    const control = await mountControl();
    for (const name of before) await clickButton(name);
    const sent = control.commands().length;
    const allowed = await key({ key: " ", code: "Space", shiftKey: true });
    expect(allowed).toBe(false);
    expect(control.latest().mode).toBe(mode);
    expect(control.commands().slice(sent)).toContain(command);
    expect(control.commands().slice(sent)).not.toContain("asr_start" === command ? "asr_stop" : "asr_start");
  });

  it.each<[string, string[], string]>([
    ["S in paused starts auto scroll", [], "scroll"],
    ["S in voice stops the sidecar and scrolls", ["Voice Follow"], "scroll"],
    ["S in scroll pauses", ["Auto Scroll"], "paused"],
  ])("%s", async (_, before, mode) => {
    const control = await mountControl();
    for (const name of before) await clickButton(name);
    const sent = control.commands().length;
    const allowed = await key({ key: "s" });
    expect(allowed).toBe(false);
    expect(control.latest().mode).toBe(mode);
    expect(control.commands().slice(sent)).toContain("asr_stop");
  });

  it("S in voice scrolls on from the current word", async () => {
    const control = await mountControl();
    await clickButton("Voice Follow");
    await control.speak({ type: "partial", text: "welcome to corvella this teleprompter" });
    await key({ key: "S" });
    expect(control.latest()).toMatchObject({ mode: "scroll", wordIndex: 4 });
    await runFrames(650);
    expect(control.latest().wordIndex).toBe(5);
  });

  it("stops listening when the window goes", async () => {
    const control = await mountControl();
    cleanup();
    await key({ key: "r" });
    await key({ key: " ", code: "Space" });
    expect(control.commands()).not.toContain("asr_start");
  });
});

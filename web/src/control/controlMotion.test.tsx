// Seeks, the auto-scroll loop and the hot keys as the rendered window runs
// them: the subscriptions, the frame loop's life and what a key does where
// the focus is. The arithmetic behind them is checked on the store in
// controlStore.test.ts. Animation frames are handed out by hand here, each
// with the time the test chooses, on the same fake clock that
// `performance.now` reads.

import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeBridge } from "../sync/testing/fakeBridge";
import { preview } from "./testing/previewDouble";
import { change, click, editor, key, mountControl, settle, type Mounted } from "./testing/renderControl";
import { SEEK_EVENT } from "../sync/events";

vi.mock("../prompter/PrompterView", () => import("./testing/previewDouble"));
vi.mock("../import/scriptImport", () => import("./testing/importDouble"));

const TEN_WORDS = "one two three four five six seven eight nine ten";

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

async function seek(index: number): Promise<void> {
  await act(async () => preview.props!.onManualSeek!(index));
  await settle();
}

async function mountWith(script: string): Promise<Mounted> {
  const control = await mountControl();
  await change(editor(), script);
  return control;
}

describe("seeks from the prompter window", () => {
  it.each<[string, unknown, number]>([
    ["the number 12", 12, 12],
    ["wordIndex 12", { wordIndex: 12 }, 12],
    ["a word beyond the end", { wordIndex: 104 }, 62],
  ])("a cv-seek with %s seeks word %s", async (_, payload, word) => {
    const control = await mountControl();
    await seek(5);
    await control.deliver(SEEK_EVENT, payload);
    expect(control.latest().wordIndex).toBe(word);
  });
});

describe("auto scroll", () => {
  it.each<[number, number, number]>([[100, 3000, 0.6]])("at %s wpm crosses a word every so often, one broadcast per word", async (speed, ms, every) => {
    const control = await mountWith(TEN_WORDS);
    await change(screen.getByLabelText(/^Auto-scroll speed/), speed);
    await click("Auto Scroll");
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

  it("stays at the last word with frames still coming, until the script changes", async () => {
    const control = await mountWith("one two three");
    await change(screen.getByLabelText(/^Auto-scroll speed/), 200);
    await click("Auto Scroll");
    await runFrames(1500);
    expect(control.latest()).toMatchObject({ wordIndex: 2, mode: "scroll" });
    const count = control.broadcasts().length;
    await runFrames(1000);
    expect(control.broadcasts().length).toBe(count);
    expect(frames.size).toBe(1);
    await change(editor(), "one two three four");
    expect(control.latest()).toMatchObject({ wordIndex: 0, mode: "scroll" });
    await runFrames(400);
    expect(control.latest().wordIndex).toBe(1);
  });

  it("restarts from the current whole word when the speed changes", async () => {
    const control = await mountWith(TEN_WORDS);
    await click("Auto Scroll");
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
    await click("Auto Scroll");
    expect(frames.size).toBe(1);
    await click("Pause");
    expect(frames.size).toBe(0);
    await click("Auto Scroll");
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

  it.each<[string, KeyboardEventInit, string[], string, string]>([
    ["Space in paused starts voice follow", { key: " ", code: "Space", shiftKey: true }, [], "voice", "asr_start"],
    ["Space in scroll pauses", { key: " ", code: "Space" }, ["Auto Scroll"], "paused", "asr_stop"],
    ["S in voice stops the sidecar and scrolls", { key: "s" }, ["Voice Follow"], "scroll", "asr_stop"],
  ])("%s from the page, and nothing else happens", async (_, init, before, mode, command) => {
    const control = await mountControl();
    for (const name of before) await click(name);
    const sent = control.commands().length;
    expect(await key(init)).toBe(false);
    expect(control.latest().mode).toBe(mode);
    expect(control.commands().slice(sent)).toContain(command);
  });

  it("S in voice scrolls on from the current word", async () => {
    const control = await mountControl();
    await click("Voice Follow");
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

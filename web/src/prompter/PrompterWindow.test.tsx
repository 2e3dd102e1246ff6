import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS, INITIAL_PROMPTER_STATE } from "../sync";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "../sync/testing/fakeBridge";
import PrompterWindow, { CONNECTING_TEXT } from "./PrompterWindow";
import { installFakeLayout } from "./testing/fakeLayout";
import { SEEK_EVENT, SYNC_EVENT, SYNC_REQUEST_EVENT } from "../sync/events";

let bridge: FakeBridge;

const words = (count: number) => Array.from({ length: count }, (_, index) => `w${index}`).join(" ");
const stateAt = (wordIndex: number, count = 100) => ({ ...INITIAL_PROMPTER_STATE, script: words(count), wordIndex });

const emitted = (event: string) => bridge.emit.mock.calls.filter(([name]) => name === event);
const seeks = () => emitted(SEEK_EVENT).map(([, payload]) => payload);
const fetches = () => bridge.invoke.mock.calls.filter(([cmd]) => cmd === "get_sync_state").length;
const banner = (container: HTMLElement) => container.querySelector(".prompter-sync-banner");
const activeWord = (container: HTMLElement) => container.querySelector(".word.active")?.textContent;

// Lets pending promise callbacks (bridge answers) run.
async function settle() {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
}

async function mount() {
  const view = render(<PrompterWindow />);
  await settle();
  return view;
}

function deliverSync(payload: unknown) {
  act(() => bridge.deliver(SYNC_EVENT, payload));
}

function nextFrame() {
  act(() => vi.advanceTimersToNextFrame());
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
  bridge = installFakeBridge("prompter");
});

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
});

describe("handshake", () => {
  it("asks five times and fetches six times in its first 2.2 s, then never again", async () => {
    const { container } = await mount();
    expect([emitted(SYNC_REQUEST_EVENT).length, fetches()]).toEqual([1, 2]);
    expect(emitted(SYNC_REQUEST_EVENT)[0]).toEqual([SYNC_REQUEST_EVENT, undefined]);
    expect(bridge.handlerCount(SYNC_EVENT)).toBe(1);

    const schedule: [number, number, number][] = [
      [199, 1, 2],
      [1, 2, 3],
      [400, 3, 4],
      [600, 4, 5],
      [999, 4, 5],
      [1, 5, 6],
      [60_000, 5, 6],
    ];
    for (const [advance, requests, invocations] of schedule) {
      await act(async () => vi.advanceTimersByTime(advance));
      expect([emitted(SYNC_REQUEST_EVENT).length, fetches()]).toEqual([requests, invocations]);
    }
    // Nothing answered: the welcome script stays under the banner.
    expect(banner(container)?.textContent).toBe(CONNECTING_TEXT);
    expect(activeWord(container)).toBe("welcome ");
  });

  it("a state accepted at 100 ms removes the banner and the later requests are still made", async () => {
    const { container } = await mount();
    await act(async () => vi.advanceTimersByTime(100));
    deliverSync(stateAt(7));
    expect(banner(container)).toBeNull();
    expect(activeWord(container)).toBe("w7 ");
    await act(async () => vi.advanceTimersByTime(2100));
    expect([emitted(SYNC_REQUEST_EVENT).length, fetches()]).toEqual([5, 6]);
  });

  it.each<[string, unknown, string | null]>([
    ["a null answer", null, CONNECTING_TEXT],
    ["a blank script", { script: " \n\t " }, CONNECTING_TEXT],
    ["a value that is no object", "w1 w2", CONNECTING_TEXT],
    ["a state", stateAt(3), null],
    ["a state wrapped as {state}", { state: stateAt(3) }, null],
  ])("banner after the fetch answers %s", async (_, answer, bannerText) => {
    bridge.answers.set("get_sync_state", answer);
    const { container } = await mount();
    expect(banner(container)?.textContent ?? null).toBe(bannerText);
    expect(activeWord(container)).toBe(bannerText === null ? "w3 " : "welcome ");
  });

  it.each<[string, unknown, string | null]>([
    ["a blank script", { script: "" }, CONNECTING_TEXT],
    ["a state wrapped as {state}", { state: stateAt(5) }, null],
  ])("banner after a delivery of %s", async (_, payload, bannerText) => {
    const { container } = await mount();
    deliverSync(payload);
    expect(banner(container)?.textContent ?? null).toBe(bannerText);
  });

  it("keeps the state shown when a later value is rejected, and shows a repeated state again", async () => {
    bridge.answers.set("get_sync_state", stateAt(9));
    const { container } = await mount();
    deliverSync({ script: "   " });
    deliverSync(42);
    expect(activeWord(container)).toBe("w9 ");
    deliverSync(stateAt(9));
    deliverSync(stateAt(12));
    expect(activeWord(container)).toBe("w12 ");
  });
});

describe("seeks", () => {
  it.each<[string, number | null, string[], number[]]>([
    ["three ArrowDown in one frame at word 10", 10, ["ArrowDown", "ArrowDown", "ArrowDown"], [11]],
    ["ArrowUp at word 0", 0, ["ArrowUp"], [0]],
    ["PageDown at the last word of 100", 99, ["PageDown"], [104]],
    ["PageUp near the start", 3, ["PageUp"], [0]],
    ["PageUp then ArrowUp: the last one counts", 50, ["PageUp", "ArrowUp"], [49]],
    ["ArrowDown before any state", null, ["ArrowDown"], [1]],
  ])("%s", async (_, wordIndex, keys, expected) => {
    await mount();
    if (wordIndex !== null) deliverSync(stateAt(wordIndex));
    for (const key of keys) fireEvent.keyDown(window, { key });
    expect(seeks()).toEqual([]);
    nextFrame();
    expect(seeks()).toEqual(expected.map((index) => ({ wordIndex: index })));
    nextFrame();
    expect(seeks()).toHaveLength(expected.length);
  });

  it("prevents the default of every key that would scroll the view, whatever modifiers are held, and seeks with four", async () => {
    await mount();
    deliverSync(stateAt(10));
    const keys = ["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " ", "ArrowLeft", "ArrowRight", "a", "Tab", "Enter"];
    const outcomes = keys.map((key) => [key, fireEvent.keyDown(window, { key, ctrlKey: true }), fireEvent.keyDown(window, { key, shiftKey: true })]);
    expect(outcomes).toEqual([
      ["ArrowUp", false, false],
      ["ArrowDown", false, false],
      ["PageUp", false, false],
      ["PageDown", false, false],
      // Scrolling keys that are no seek keys: the view only moves through the position.
      ["Home", false, false],
      ["End", false, false],
      [" ", false, false],
      ["ArrowLeft", false, false],
      ["ArrowRight", false, false],
      ["a", true, true],
      ["Tab", true, true],
      ["Enter", true, true],
    ]);
    nextFrame();
    // Only the seek keys asked for a word: the last of them, PageDown, counts.
    expect(seeks()).toEqual([{ wordIndex: 15 }]);
  });

  it("counts from the state shown at the press, one frame per seek", async () => {
    await mount();
    deliverSync(stateAt(20));
    fireEvent.keyDown(window, { key: "ArrowDown" });
    nextFrame();
    deliverSync(stateAt(60));
    fireEvent.keyDown(window, { key: "ArrowDown", repeat: true });
    nextFrame();
    expect(seeks()).toEqual([{ wordIndex: 21 }, { wordIndex: 61 }]);
  });

  it("sends only the last of several scroll reports in one frame", async () => {
    const layout = installFakeLayout({ wordsPerLine: 1, lineHeight: 20, marginTop: 300, clientHeight: 800 });
    try {
      const { container } = await mount();
      deliverSync(stateAt(0));
      const scroll = container.querySelector<HTMLElement>(".prompter-scroll")!;
      fireEvent.wheel(scroll, { deltaY: 60 });
      // Word k's centre is on the band line (38 % of 800) at scrollTop 300 + 20k + 10 - 304.
      for (const index of [40, 41, 42]) {
        scroll.scrollTop = layout.wordTop(index) + 10 - 304;
        fireEvent.scroll(scroll);
      }
      nextFrame();
      expect(seeks()).toEqual([{ wordIndex: 42 }]);
    } finally {
      layout.restore();
    }
  });
});

describe("full-screen key", () => {
  let fullscreenElement: Element | null;
  let request: ReturnType<typeof vi.fn>;
  let exit: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    fullscreenElement = null;
    request = vi.fn(async function (this: Element) {
      fullscreenElement = this;
    });
    exit = vi.fn(async () => {
      fullscreenElement = null;
    });
    Object.defineProperty(document, "fullscreenElement", { configurable: true, get: () => fullscreenElement });
    Object.defineProperty(document, "exitFullscreen", { configurable: true, value: exit });
    Object.defineProperty(Element.prototype, "requestFullscreen", { configurable: true, value: request });
  });
  afterEach(() => {
    delete (document as unknown as Record<string, unknown>).fullscreenElement;
    delete (document as unknown as Record<string, unknown>).exitFullscreen;
    delete (Element.prototype as unknown as Record<string, unknown>).requestFullscreen;
  });

  it("F asks for the root element's full-screen display, F again (with Shift) leaves it, and keeps its default", async () => {
    await mount();
    expect(fireEvent.keyDown(window, { key: "f" })).toBe(true);
    await settle();
    expect(request).toHaveBeenCalledTimes(1);
    expect(fullscreenElement).toBe(document.documentElement);
    expect(fireEvent.keyDown(window, { key: "F", shiftKey: true })).toBe(true);
    await settle();
    expect(exit).toHaveBeenCalledTimes(1);
    expect(fullscreenElement).toBeNull();
    expect(seeks()).toEqual([]);
  });

  it("a refused request changes nothing and leaves no unhandled rejection", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      request.mockImplementation(() => Promise.reject(new TypeError("not allowed")));
      await mount();
      fireEvent.keyDown(window, { key: "f" });
      await act(async () => {
        await new Promise((resolve) => setImmediate(resolve));
      });
      expect(fullscreenElement).toBeNull();
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});

describe("teardown", () => {
  it("still sends a seek waiting for its frame, and then listens and asks for nothing more", async () => {
    const { unmount } = await mount();
    deliverSync(stateAt(30));
    fireEvent.keyDown(window, { key: "ArrowDown" });
    fireEvent.keyDown(window, { key: "PageDown" });
    unmount();
    expect(seeks()).toEqual([{ wordIndex: 35 }]);
    expect(bridge.handlerCount(SYNC_EVENT)).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    fireEvent.keyDown(window, { key: "ArrowDown" });
    await act(async () => vi.advanceTimersByTime(5000));
    expect(seeks()).toHaveLength(1);
    expect(emitted(SYNC_REQUEST_EVENT)).toHaveLength(1);
  });

  it("stops a subscription that completes only after teardown", async () => {
    let completeListen!: (stop: () => void) => void;
    bridge.listen.mockImplementationOnce(() => new Promise((resolve) => (completeListen = resolve)));
    const stop = vi.fn();
    const { unmount } = render(<PrompterWindow />);
    unmount();
    await act(async () => {
      completeListen(stop);
      for (let tick = 0; tick < 5; tick++) await Promise.resolve();
    });
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it("a failed subscription leaves no unhandled rejection and the fetches still bring the state", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      bridge.listenFailures.set(SYNC_EVENT, ["no listen", "still no listen"]);
      bridge.answers.set("get_sync_state", stateAt(6));
      const { container } = await mount();
      await act(async () => {
        await new Promise((resolve) => setImmediate(resolve));
      });
      expect(activeWord(container)).toBe("w6 ");
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});

// Keep the default settings in view: the window passes mirror and snap on.
it("shows the display mirrored as the state asks", async () => {
  const { container } = await mount();
  deliverSync({ ...stateAt(1), settings: { ...DEFAULT_SETTINGS, mirrorHorizontal: true } });
  expect(container.querySelector(".prompter-window-shell > .prompter-root")!.className).toBe(
    "prompter-root theme-dark mirror-h manual-scroll",
  );
});

import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS, INITIAL_PROMPTER_STATE, type PrompterSettings, type SyncState } from "../sync";
import { EMPTY_SCRIPT_TEXT, FOLLOW_MAX_FRAMES, PrompterView, railThumbFor, type PrompterViewProps } from "./PrompterView";
import { installFakeLayout, type FakeLayout } from "./testing/fakeLayout";

// Counts every render of a word, so a test can see which words a new state
// really rendered again (the memoised word itself is kept as it is).
const wordRenders = vi.hoisted(() => [] as number[]);
vi.mock("./PrompterWord", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./PrompterWord")>();
  const { memo } = await import("react");
  return {
    ...actual,
    PrompterWord: memo((props: import("./PrompterWord").WordProps) => {
      wordRenders.push(props.index);
      return actual.WordSpan(props);
    }),
  };
});

function stateWith(overrides: Partial<SyncState> = {}, settings: Partial<PrompterSettings> = {}): SyncState {
  return { ...INITIAL_PROMPTER_STATE, ...overrides, settings: { ...DEFAULT_SETTINGS, ...settings } };
}

function script(words: number): string {
  return Array.from({ length: words }, (_, index) => `w${index}`).join(" ");
}

const root = (container: HTMLElement) => container.querySelector<HTMLElement>(".prompter-root")!;
const scrollArea = (container: HTMLElement) => container.querySelector<HTMLElement>(".prompter-scroll")!;
const wordClasses = (container: HTMLElement) => [...container.querySelectorAll(".word")].map((word) => word.className);
const thumbStyle = (container: HTMLElement) => {
  const thumb = container.querySelector<HTMLElement>(".script-rail-thumb")!;
  return { top: thumb.style.top, height: thumb.style.height };
};

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("what the display shows", () => {
  it("shows the script's tokens, lower-cased without punctuation or breaks, each followed by one space", () => {
    const { container } = render(<PrompterView state={stateWith({ script: "Hello, World! It's 9:30.\n\nThanks." })} />);
    const text = container.querySelector(".prompter-text")!;
    expect(text.textContent).toBe("hello world it's 9 30 thanks ");
    expect([...text.children].map((child) => child.textContent)).toEqual(["hello ", "world ", "it's ", "9 ", "30 ", "thanks "]);
    expect(container.querySelector(".prompter-empty")).toBeNull();
  });

  it.each<[string, SyncState | undefined]>([
    ["an absent state", undefined],
    ["a script without word characters", stateWith({ script: "-----\n— !!" })],
  ])("shows only the waiting paragraph, the band and the rail for %s", (_, state) => {
    const { container } = render(<PrompterView state={state} />);
    const rootElement = root(container);
    expect([...rootElement.children].map((child) => child.className)).toEqual(["focus-band", "prompter-scroll", "script-rail"]);
    const empty = container.querySelector(".prompter-text > p.prompter-empty")!;
    expect(empty.textContent).toBe(EMPTY_SCRIPT_TEXT);
    expect(container.querySelectorAll(".word")).toHaveLength(0);
    expect(rootElement.className).toBe("prompter-root theme-dark manual-scroll");
    expect(container.querySelector(".script-rail")!.getAttribute("aria-label")).toBe("Script position");
  });

  it.each<[string, Partial<PrompterViewProps>, Partial<PrompterSettings>, string, string]>([
    ["defaults", {}, {}, "prompter-root theme-dark manual-scroll", "38%"],
    ["both mirrors", {}, { mirrorHorizontal: true, mirrorVertical: true, theme: "green" }, "prompter-root theme-green mirror-h mirror-v manual-scroll", "62%"],
    ["horizontal mirror", {}, { mirrorHorizontal: true, theme: "light", focusBandPercent: 25 }, "prompter-root theme-light mirror-h manual-scroll", "25%"],
    ["mirrors in the preview", { applyMirror: false }, { mirrorHorizontal: true, mirrorVertical: true }, "prompter-root theme-dark manual-scroll", "38%"],
    ["no manual scrolling", { allowManualScroll: false }, { mirrorVertical: true, focusBandPercent: 30 }, "prompter-root theme-dark mirror-v", "70%"],
  ])("root classes and band place with %s", (_, props, settings, classes, bandTop) => {
    const { container } = render(<PrompterView state={stateWith({ script: "one two" }, settings)} {...props} />);
    expect(root(container).className).toBe(classes);
    expect(container.querySelector<HTMLElement>(".focus-band")!.style.top).toBe(bandTop);
  });

  it("sets the text's size, line height and width on the text block as given, without clamping", () => {
    const { container } = render(
      <PrompterView state={stateWith({ script: "one" }, { fontSize: 500, lineHeight: 0.5, textWidthPercent: 140 })} />,
    );
    const style = container.querySelector<HTMLElement>(".prompter-text")!.style;
    expect([style.fontSize, style.lineHeight, style.width]).toEqual(["500px", "0.5", "140%"]);
  });

  it("falls back to the defaults for a state without settings", () => {
    const bare = { script: "one two", wordIndex: 1 } as unknown as SyncState;
    const { container } = render(<PrompterView state={bare} />);
    const style = container.querySelector<HTMLElement>(".prompter-text")!.style;
    expect([style.fontSize, style.lineHeight, style.width]).toEqual(["48px", "1.45", "72%"]);
    expect(wordClasses(container)).toEqual(["word spoken", "word active"]);
  });

  it.each<[string, number, number[], string[]]>([
    ["the index in the middle", 2, [], ["word spoken", "word spoken", "word active", "word", "word"]],
    ["a matched word above the index", 1, [3], ["word spoken", "word active", "word", "word spoken", "word"]],
    ["the current word also matched", 2, [2], ["word spoken", "word spoken", "word spoken active", "word", "word"]],
    ["a word below the index not matched", 3, [0, 2], ["word spoken", "word spoken", "word spoken", "word active", "word"]],
    ["an index at the end", 5, [], ["word spoken", "word spoken", "word spoken", "word spoken", "word spoken"]],
    ["an index far beyond the end", 99, [1], ["word spoken", "word spoken", "word spoken", "word spoken", "word spoken"]],
    ["matched indexes outside the words", 0, [-1, 2.5, 7], ["word active", "word", "word", "word", "word"]],
  ])("word classes with %s", (_, wordIndex, matchedIndexes, classes) => {
    const { container } = render(<PrompterView state={stateWith({ script: "a b c d e", wordIndex, matchedIndexes })} />);
    expect(wordClasses(container)).toEqual(classes);
  });
});

describe("cost of a new state", () => {
  it("renders again only the words whose classes change", () => {
    const words = 1000;
    const base = stateWith({ script: script(words), wordIndex: 300, matchedIndexes: [298, 299, 300] });
    const { container, rerender } = render(<PrompterView state={base} snapScroll />);
    expect(wordRenders.length).toBeGreaterThanOrEqual(words);

    wordRenders.length = 0;
    rerender(<PrompterView state={{ ...base, wordIndex: 301, matchedIndexes: [298, 299, 300, 301] }} snapScroll />);
    // The old word loses `active`, the new one becomes `spoken active`.
    expect([...wordRenders].sort((a, b) => a - b)).toEqual([300, 301]);
    // The two that changed fade into their new look; no other word carries a fade.
    expect(wordClasses(container).slice(299, 303)).toEqual([
      "word spoken",
      "word spoken fade",
      "word spoken active fade",
      "word",
    ]);

    wordRenders.length = 0;
    rerender(<PrompterView state={{ ...base, wordIndex: 301, matchedIndexes: [298, 299, 300, 301, 700] }} snapScroll />);
    expect(wordRenders).toEqual([700]);

    wordRenders.length = 0;
    // A new settings record that changes nothing the words show.
    rerender(<PrompterView state={{ ...base, wordIndex: 301, matchedIndexes: [298, 299, 300, 301, 700], settings: { ...base.settings, focusBandPercent: 50 } }} snapScroll />);
    expect(wordRenders).toEqual([]);
  });

  it("fades a word from its own change until its fade ends, and stops every fade before a theme change", () => {
    const base = stateWith({ script: script(20), wordIndex: 5, matchedIndexes: [5] });
    const { container, rerender } = render(<PrompterView state={base} snapScroll />);
    const fading = () => wordClasses(container).flatMap((classes, index) => (classes.includes("fade") ? [index] : []));
    expect(fading()).toEqual([]);

    rerender(<PrompterView state={{ ...base, wordIndex: 6, matchedIndexes: [5, 6] }} snapScroll />);
    expect(fading()).toEqual([5, 6]);
    fireEvent(container.querySelectorAll(".word")[5], new Event("transitionend", { bubbles: true }));
    expect(fading()).toEqual([6]);

    rerender(<PrompterView state={{ ...base, wordIndex: 7, matchedIndexes: [5, 6, 7] }} snapScroll />);
    expect(fading()).toEqual([6, 7]);
    rerender(
      <PrompterView
        state={{ ...base, wordIndex: 7, matchedIndexes: [5, 6, 7], settings: { ...base.settings, theme: "light" } }}
        snapScroll
      />,
    );
    expect(fading()).toEqual([]);
  });
});

describe("following, holding and reporting, on a faked layout", () => {
  let layout: FakeLayout;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    layout = installFakeLayout({ wordsPerLine: 4, lineHeight: 20, marginTop: 300, marginBottom: 400, clientHeight: 800 });
  });
  afterEach(() => layout.restore());

  // The scroll position that centres word `index` on the line at F percent.
  const targetOf = (index: number, focus = 38) => Math.max(0, layout.wordTop(index) - (800 * focus) / 100 + 10);

  it("snaps the active word's centre onto the band line; a reflowing setting brings it back, the looks do not", () => {
    const state = stateWith({ script: script(400), wordIndex: 200 });
    const { container, rerender } = render(<PrompterView state={state} snapScroll />);
    const scroll = scrollArea(container);
    expect(scroll.scrollTop).toBe(targetOf(200));

    // Theme, mirroring and the matched words change no line.
    scroll.scrollTop = 123;
    for (const settings of [{ theme: "light" as const }, { mirrorVertical: true }, { mirrorHorizontal: true }]) {
      rerender(<PrompterView state={stateWith({ script: script(400), wordIndex: 200 }, settings)} snapScroll />);
      expect(scroll.scrollTop).toBe(123);
    }
    rerender(<PrompterView state={stateWith({ script: script(400), wordIndex: 200, matchedIndexes: [5] })} snapScroll />);
    expect(scroll.scrollTop).toBe(123);
    expect(root(container).className).toBe("prompter-root theme-dark manual-scroll");

    // The text width and the line height move words into other lines.
    for (const settings of [{ textWidthPercent: 50 }, { textWidthPercent: 50, lineHeight: 2 }]) {
      scroll.scrollTop = 123;
      rerender(<PrompterView state={stateWith({ script: script(400), wordIndex: 200 }, settings)} snapScroll />);
      expect(scroll.scrollTop).toBe(targetOf(200));
    }

    rerender(<PrompterView state={stateWith({ script: script(400), wordIndex: 200 }, { focusBandPercent: 60 })} snapScroll />);
    expect(scroll.scrollTop).toBe(targetOf(200, 60));
    rerender(<PrompterView state={stateWith({ script: script(400), wordIndex: 240 }, { focusBandPercent: 60 })} snapScroll />);
    expect(scroll.scrollTop).toBe(targetOf(240, 60));
  });

  describe("when the scroll area changes its size", () => {
    const observers: { callback: () => void; targets: Element[] }[] = [];
    const reflow = () => act(() => observers.forEach((observer) => observer.callback()));

    beforeEach(() => {
      observers.length = 0;
      vi.stubGlobal(
        "ResizeObserver",
        class {
          private readonly entry: { callback: () => void; targets: Element[] };
          constructor(callback: () => void) {
            this.entry = { callback, targets: [] };
            observers.push(this.entry);
          }
          observe(target: Element) {
            this.entry.targets.push(target);
          }
          disconnect() {
            observers.splice(observers.indexOf(this.entry), 1);
          }
        },
      );
    });
    afterEach(() => vi.unstubAllGlobals());

    it("snaps the active word back onto the new band line in the prompter, and only after a real change", () => {
      const { container } = render(<PrompterView state={stateWith({ script: script(400), wordIndex: 200 })} snapScroll />);
      const scroll = scrollArea(container);
      expect(observers.flatMap((observer) => observer.targets)).toContain(scroll);
      // A size report without a new size (the first one, say) leaves a manual position alone.
      scroll.scrollTop = 123;
      reflow();
      expect(scroll.scrollTop).toBe(123);

      layout.resize(600);
      reflow();
      expect(scroll.scrollTop).toBe(Math.max(0, layout.wordTop(200) - 600 * 0.38 + 10));
      // The window's own height (the text's margins are shares of it) counts as well.
      scroll.scrollTop = 123;
      act(() => window.dispatchEvent(new Event("resize")));
      expect(scroll.scrollTop).toBe(123);
      const height = window.innerHeight;
      try {
        Object.defineProperty(window, "innerHeight", { value: height + 100, configurable: true });
        act(() => window.dispatchEvent(new Event("resize")));
        expect(scroll.scrollTop).toBe(Math.max(0, layout.wordTop(200) - 600 * 0.38 + 10));
      } finally {
        Object.defineProperty(window, "innerHeight", { value: height, configurable: true });
      }
    });

    it("glides back in the preview, and leaves the view alone during a hold or a rail drag", () => {
      const { container } = render(<PrompterView state={stateWith({ script: script(400), wordIndex: 200 }, { smoothness: 1 })} />);
      const scroll = scrollArea(container);
      act(() => vi.advanceTimersToNextFrame());
      expect(scroll.scrollTop).toBe(targetOf(200));

      fireEvent.wheel(scroll, { deltaY: 40 });
      scroll.scrollTop = 123;
      layout.resize(600);
      reflow();
      act(() => vi.advanceTimersToNextFrame());
      expect(scroll.scrollTop).toBe(123);

      act(() => vi.advanceTimersByTime(801));
      const rail = container.querySelector<HTMLElement>(".script-rail")!;
      rail.getBoundingClientRect = () => ({ top: 0, height: 400, bottom: 400, left: 0, right: 12, width: 12, x: 0, y: 0, toJSON: () => ({}) });
      fireEvent.pointerDown(rail, { clientY: 100, pointerId: 1 });
      act(() => vi.advanceTimersByTime(801));
      const dragged = scroll.scrollTop;
      layout.resize(700);
      reflow();
      act(() => vi.advanceTimersToNextFrame());
      expect(scroll.scrollTop).toBe(dragged);

      fireEvent.pointerUp(rail, { pointerId: 1 });
      layout.resize(500);
      reflow();
      expect(scroll.scrollTop).toBe(dragged);
      act(() => vi.advanceTimersToNextFrame());
      expect(scroll.scrollTop).toBe(Math.max(0, layout.wordTop(200) - 500 * 0.38 + 10));
    });
  });

  it("does not scroll for an index at or beyond the last word", () => {
    const { container, rerender } = render(<PrompterView state={stateWith({ script: script(400), wordIndex: 100 })} snapScroll />);
    const scroll = scrollArea(container);
    const before = scroll.scrollTop;
    rerender(<PrompterView state={stateWith({ script: script(400), wordIndex: 400 })} snapScroll />);
    expect(scroll.scrollTop).toBe(before);
  });

  it.each<[number, number]>([
    [1, 1],
    // 10006 px to go: halved 14 times it is within 1 px, 13 times it is not.
    [0.5, 14],
    [0.05, FOLLOW_MAX_FRAMES],
    [0, FOLLOW_MAX_FRAMES],
    [-3, FOLLOW_MAX_FRAMES],
  ])("glides with smoothness %s and lands exactly on the target after %s frames", (smoothness, frames) => {
    const { container } = render(<PrompterView state={stateWith({ script: script(4000), wordIndex: 2000 }, { smoothness })} />);
    const scroll = scrollArea(container);
    const target = targetOf(2000);
    const positions: number[] = [];
    for (let frame = 0; frame < 60 && positions.at(-1) !== target; frame++) {
      act(() => vi.advanceTimersToNextFrame());
      positions.push(scroll.scrollTop);
    }
    expect(positions).toHaveLength(frames);
    expect(positions.at(-1)).toBe(target);
    // α 0.08 for anything at or below it: the first step covers exactly that share.
    const alpha = Math.min(1, Math.max(0.08, smoothness));
    expect(positions[0]).toBeCloseTo(alpha === 1 ? target : target * alpha, 6);
    const thumb = railThumbFor(target, scroll.scrollHeight, 800);
    expect(thumbStyle(container)).toEqual({ top: `${thumb.top}%`, height: `${thumb.height}%` });
  });

  it("restarts a glide from where it stands when a new index arrives", () => {
    const { container, rerender } = render(<PrompterView state={stateWith({ script: script(4000), wordIndex: 2000 }, { smoothness: 0.5 })} />);
    const scroll = scrollArea(container);
    act(() => vi.advanceTimersToNextFrame());
    act(() => vi.advanceTimersToNextFrame());
    const midway = scroll.scrollTop;
    expect(midway).toBe(targetOf(2000) * 0.75);
    rerender(<PrompterView state={stateWith({ script: script(4000), wordIndex: 400 }, { smoothness: 0.5 })} />);
    act(() => vi.advanceTimersToNextFrame());
    expect(scroll.scrollTop).toBe(midway + (targetOf(400) - midway) * 0.5);
  });

  it("a wheel ends the glide at its next frame and holds the view for 800 ms", () => {
    const { container, rerender } = render(<PrompterView state={stateWith({ script: script(4000), wordIndex: 2000 })} />);
    const scroll = scrollArea(container);
    act(() => vi.advanceTimersToNextFrame());
    fireEvent.wheel(scroll, { deltaY: 120 });
    const held = scroll.scrollTop;
    act(() => vi.advanceTimersToNextFrame());
    act(() => vi.advanceTimersToNextFrame());
    expect(scroll.scrollTop).toBe(held);

    act(() => vi.advanceTimersByTime(700));
    rerender(<PrompterView state={stateWith({ script: script(4000), wordIndex: 2400 })} />);
    act(() => vi.advanceTimersToNextFrame());
    expect(scroll.scrollTop).toBe(held);

    act(() => vi.advanceTimersByTime(120));
    rerender(<PrompterView state={stateWith({ script: script(4000), wordIndex: 2404 })} snapScroll />);
    expect(scroll.scrollTop).toBe(targetOf(2404));
  });

  it("reports the first word of the line nearest the band on scrolls during a hold only", () => {
    const reports: number[] = [];
    const { container } = render(
      <PrompterView state={stateWith({ script: script(400), wordIndex: 0 })} snapScroll onManualSeek={(index) => reports.push(index)} />,
    );
    const scroll = scrollArea(container);
    // Line 30 (words 120 to 123) centred on the band line, then just past it.
    scroll.scrollTop = targetOf(121);
    fireEvent.scroll(scroll);
    expect(reports).toEqual([]);

    fireEvent.wheel(scroll, { deltaY: 40 });
    fireEvent.scroll(scroll);
    scroll.scrollTop = targetOf(121) + 9;
    fireEvent.scroll(scroll);
    // Exactly between two lines: the tie goes to the earlier line.
    scroll.scrollTop = targetOf(121) + 10;
    fireEvent.scroll(scroll);
    scroll.scrollTop = targetOf(121) + 11;
    fireEvent.scroll(scroll);
    expect(reports).toEqual([120, 120, 120, 124]);

    act(() => vi.advanceTimersByTime(801));
    fireEvent.scroll(scroll);
    expect(reports).toHaveLength(4);
  });

  it("a wheel without manual scrolling starts no hold: nothing is reported and the next index snaps", () => {
    const reports: number[] = [];
    const { container, rerender } = render(
      <PrompterView state={stateWith({ script: script(400), wordIndex: 0 })} snapScroll allowManualScroll={false} onManualSeek={(index) => reports.push(index)} />,
    );
    const scroll = scrollArea(container);
    fireEvent.wheel(scroll, { deltaY: 40 });
    scroll.scrollTop = 500;
    fireEvent.scroll(scroll);
    rerender(<PrompterView state={stateWith({ script: script(400), wordIndex: 80 })} snapScroll allowManualScroll={false} onManualSeek={(index) => reports.push(index)} />);
    expect(reports).toEqual([]);
    expect(scroll.scrollTop).toBe(targetOf(80));
  });

  it("removes its scroll listener and frame on unmount", () => {
    const reports: number[] = [];
    const { container, unmount } = render(
      <PrompterView state={stateWith({ script: script(4000), wordIndex: 2000 })} onManualSeek={(index) => reports.push(index)} />,
    );
    const scroll = scrollArea(container);
    fireEvent.wheel(scroll);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    fireEvent.scroll(scroll);
    expect(reports).toEqual([]);
  });
});

describe("rail thumb arithmetic", () => {
  it.each<[string, [number, number, number], { top: number; height: number }]>([
    ["content no taller than the view", [0, 801, 800], { top: 0, height: 100 }],
    ["view a twentieth of the content, at the start", [0, 20000, 1000], { top: 0, height: 8 }],
    ["view a twentieth of the content, at the end", [19000, 20000, 1000], { top: 92, height: 8 }],
    ["half the content, halfway", [500, 2000, 1000], { top: 25, height: 50 }],
    ["measures that are no numbers", [NaN, NaN, 1000], { top: 0, height: 12 }],
    ["a scroll top that is no number", [NaN, 2000, 1000], { top: 0, height: 50 }],
  ])("%s", (_, [scrollTop, scrollHeight, clientHeight], thumb) => {
    expect(railThumbFor(scrollTop, scrollHeight, clientHeight)).toEqual(thumb);
  });
});

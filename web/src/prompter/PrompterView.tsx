// The scrolling display that both windows show a state through. It never
// changes the state it is given: manual moves (wheel, rail) are only reported
// through `onManualSeek`, and the new position comes back as a new state.
//
// Every word is its own element, always (the nearest-word search and the rail
// seek measure them), so a long script means tens of thousands of elements.
// A new state must still cost little: the words are rendered in fixed chunks
// whose props only change when a word inside changes its classes, each word
// is memoised on its classes, and the rail thumb lives in its own component so
// scrolling never re-renders the text.

import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from "react";
import { tokenizeWords } from "../matcher/words";
import type { SyncState } from "../sync";
import { nearestWordIndex } from "./nearestWord";
import { PrompterWord, type RegisterWord } from "./PrompterWord";
import { WordFades } from "./wordFades";

export const FOLLOW_MAX_FRAMES = 40;
export const MANUAL_SCROLL_HOLD_MS = 800;
export const EMPTY_SCRIPT_TEXT = "Waiting for script from control room\u2026";

/** Words per render chunk: small enough that re-rendering one stays cheap. */
export const WORD_CHUNK_SIZE = 128;

export interface PrompterViewProps {
  state?: SyncState;
  applyMirror?: boolean;
  snapScroll?: boolean;
  onManualSeek?: (wordIndex: number) => void;
  allowManualScroll?: boolean;
}

export interface RailThumb {
  readonly top: number;
  readonly height: number;
}

const INITIAL_THUMB: RailThumb = { top: 0, height: 12 };
const NO_MATCHES: ReadonlySet<number> = new Set();
const NO_INDEXES: readonly number[] = [];

// A missing or null value falls back; anything present is taken as it is.
function pick<T>(value: T | null | undefined, fallback: T): T {
  return value === undefined || value === null ? fallback : value;
}

/** The display's thumb arithmetic, from the scroll area's three measures. */
export function railThumbFor(scrollTop: number, scrollHeight: number, clientHeight: number): RailThumb {
  if (scrollHeight <= clientHeight + 1) return { top: 0, height: 100 };
  const thumb = Math.max(8, (clientHeight / scrollHeight) * 100);
  const top = (scrollTop / (scrollHeight - clientHeight)) * (100 - thumb);
  return {
    top: Number.isFinite(top) ? top : 0,
    height: Number.isFinite(thumb) ? thumb : 12,
  };
}

/** The scroll position that puts the element's vertical centre on the line at `focusPercent`. */
function targetFor(element: HTMLElement, scroll: HTMLElement, focusPercent: number): number {
  return Math.max(0, element.offsetTop - (scroll.clientHeight * focusPercent) / 100 + element.offsetHeight / 2);
}

interface ChunkProps {
  start: number;
  texts: readonly string[];
  /** How many of the chunk's words lie below the word index. */
  spokenCount: number;
  /** The active word's offset within the chunk, -1 when it lies elsewhere. */
  activeOffset: number;
  matched: ReadonlySet<number>;
  register: RegisterWord;
  fades: WordFades;
}

const WordChunk = memo(function WordChunk({
  start,
  texts,
  spokenCount,
  activeOffset,
  matched,
  register,
  fades,
}: ChunkProps) {
  return texts.map((text, offset) => {
    const index = start + offset;
    let className = "word";
    if (offset < spokenCount || matched.has(index)) className += " spoken";
    if (offset === activeOffset) className += " active";
    return (
      <PrompterWord key={offset} index={index} text={text} className={className} register={register} fades={fades} />
    );
  });
});

const Thumb = memo(function Thumb({ bind }: { bind: RefObject<((thumb: RailThumb) => void) | null> }) {
  const [railThumb, setRailThumb] = useState<RailThumb>(INITIAL_THUMB);
  // Bound before the parent's effects run, so the very first update lands.
  useLayoutEffect(() => {
    bind.current = (next) =>
      setRailThumb((previous) => (previous.top === next.top && previous.height === next.height ? previous : next));
    return () => {
      bind.current = null;
    };
  }, [bind]);
  return <div className="script-rail-thumb" style={{ top: `${railThumb.top}%`, height: `${railThumb.height}%` }} />;
});

export function PrompterView({
  state,
  applyMirror = true,
  snapScroll = false,
  onManualSeek,
  allowManualScroll = true,
}: PrompterViewProps) {
  const settings = state?.settings;
  const script = pick(state?.script, "");
  const wordIndex = pick(state?.wordIndex, 0);
  const matchedIndexes = pick(state?.matchedIndexes, NO_INDEXES);
  const fontSize = pick(settings?.fontSize, 48);
  const lineHeight = pick(settings?.lineHeight, 1.45);
  const textWidthPercent = pick(settings?.textWidthPercent, 72);
  const focusPercent = pick(settings?.focusBandPercent, 38);
  const smoothness = pick(settings?.smoothness, 0.18);
  const theme = pick<string>(settings?.theme, "dark");
  const mirrorH = applyMirror && pick(settings?.mirrorHorizontal, false) === true;
  const mirrorV = applyMirror && pick(settings?.mirrorVertical, false) === true;

  const words = useMemo(() => tokenizeWords(script), [script]);
  const n = words.length;

  // The words' texts cut into chunks once per script, so a chunk's props stay
  // the same objects for as long as the script does.
  const chunks = useMemo(() => {
    const result: string[][] = [];
    for (let start = 0; start < n; start += WORD_CHUNK_SIZE) {
      result.push(words.slice(start, start + WORD_CHUNK_SIZE).map((word) => `${word} `));
    }
    return result;
  }, [words, n]);

  // The matched set, kept per chunk. A chunk whose members did not change
  // keeps the very same set, so the memoised chunk is not rendered again.
  const previousMatched = useRef<ReadonlySet<number>[]>([]);
  const matchedByChunk = useMemo(() => {
    const groups = new Map<number, Set<number>>();
    for (const index of matchedIndexes) {
      if (!Number.isInteger(index) || index < 0 || index >= n) continue;
      const chunk = Math.floor(index / WORD_CHUNK_SIZE);
      let group = groups.get(chunk);
      if (!group) groups.set(chunk, (group = new Set()));
      group.add(index);
    }
    const previous = previousMatched.current;
    const result = chunks.map((_, chunk) => {
      const group = groups.get(chunk);
      if (!group) return NO_MATCHES;
      const before = previous[chunk];
      if (before && before.size === group.size && [...group].every((index) => before.has(index))) return before;
      return group;
    });
    previousMatched.current = result;
    return result;
  }, [matchedIndexes, chunks, n]);

  const scrollRef = useRef<HTMLDivElement>(null);
  const scrollHoldUntil = useRef(0);
  const railDragging = useRef(false);
  const wordElements = useRef(new Map<number, HTMLElement>());
  const setThumb = useRef<((thumb: RailThumb) => void) | null>(null);

  // Handlers made once read the latest values through here.
  const latest = useRef({ n, wordIndex, focusPercent, smoothness, snapScroll, onManualSeek, allowManualScroll });
  useLayoutEffect(() => {
    latest.current = { n, wordIndex, focusPercent, smoothness, snapScroll, onManualSeek, allowManualScroll };
  });

  // A theme change recolours every word in one style pass; the few words
  // still fading from their own last change stop fading first, so the change
  // starts no fade at all. Declared before any effect that reads layout.
  const [fades] = useState(() => new WordFades());
  const shownTheme = useRef(theme);
  useLayoutEffect(() => {
    if (shownTheme.current === theme) return;
    shownTheme.current = theme;
    fades.settle();
  }, [theme, fades]);

  const register = useCallback<RegisterWord>((index, element) => {
    if (element) wordElements.current.set(index, element);
    else wordElements.current.delete(index);
  }, []);

  const updateRailThumb = useCallback(() => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    setThumb.current?.(railThumbFor(scroll.scrollTop, scroll.scrollHeight, scroll.clientHeight));
  }, []);

  const wordNearestFocus = useCallback((): number => {
    const scroll = scrollRef.current;
    const count = latest.current.n;
    if (!scroll || count === 0) return 0;
    const focusLine = scroll.scrollTop + (scroll.clientHeight * latest.current.focusPercent) / 100;
    return nearestWordIndex(count, focusLine, (index) => {
      const element = wordElements.current.get(index);
      return element ? element.offsetTop + element.offsetHeight / 2 : undefined;
    });
  }, []);

  const startManualHold = useCallback(() => {
    scrollHoldUntil.current = performance.now() + MANUAL_SCROLL_HOLD_MS;
  }, []);

  const textRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const text = textRef.current;
    if (!text) return;
    const onFadeOver = (event: Event) => {
      if (event.target instanceof Element) fades.end(event.target);
    };
    text.addEventListener("transitionend", onFadeOver);
    text.addEventListener("transitioncancel", onFadeOver);
    return () => {
      text.removeEventListener("transitionend", onFadeOver);
      text.removeEventListener("transitioncancel", onFadeOver);
      fades.settle();
    };
  }, [fades]);

  const rootRef = useRef<HTMLDivElement>(null);
  const glideFrame = useRef(0);
  // The sizes the active word was last placed in, so a reflow after it can be told apart.
  const placedIn = useRef("");

  const layoutSizes = useCallback((): string => {
    const scroll = scrollRef.current;
    const text = textRef.current;
    if (!scroll || !text) return "";
    return `${scroll.clientWidth}x${scroll.clientHeight} ${text.offsetWidth}x${text.offsetHeight} ${window.innerHeight}`;
  }, []);

  // followScroll: brings the active word to the band, at once or in a glide.
  // It reads its inputs from `latest`, so the renders that change them and
  // a reflow of the text can both run it.
  const followScroll = useCallback(() => {
    if (glideFrame.current) {
      cancelAnimationFrame(glideFrame.current);
      glideFrame.current = 0;
    }
    const { n: count, wordIndex: index, focusPercent: band, smoothness: smooth, snapScroll: snap } = latest.current;
    const scroll = scrollRef.current;
    placedIn.current = layoutSizes();
    const active = count > 0 ? (wordElements.current.get(index) ?? null) : null;
    if (!active || !scroll) {
      updateRailThumb();
      return;
    }
    if (performance.now() < scrollHoldUntil.current || railDragging.current) {
      updateRailThumb();
      return;
    }
    const target = targetFor(active, scroll, band);
    if (!Number.isFinite(target)) return;
    if (snap) {
      scroll.scrollTop = target;
      updateRailThumb();
      return;
    }
    const alpha = Math.min(1, Math.max(0.08, smooth));
    let frames = 0;
    const step = () => {
      glideFrame.current = 0;
      if (performance.now() < scrollHoldUntil.current) {
        updateRailThumb();
        return;
      }
      const position = scroll.scrollTop;
      const next = position + (target - position) * alpha;
      if (!Number.isFinite(next)) return;
      scroll.scrollTop = next;
      frames += 1;
      if (Math.abs(target - next) > 1 && frames < FOLLOW_MAX_FRAMES) {
        glideFrame.current = requestAnimationFrame(step);
      } else {
        scroll.scrollTop = target;
        updateRailThumb();
      }
    };
    glideFrame.current = requestAnimationFrame(step);
  }, [layoutSizes, updateRailThumb]);

  // Before paint, so the prompter window never shows a frame with the new
  // state at the old position. The text width and the line height move the
  // words into other lines, so they bring the active word back too.
  useLayoutEffect(() => {
    followScroll();
  }, [wordIndex, focusPercent, smoothness, n, snapScroll, script, fontSize, lineHeight, textWidthPercent, followScroll]);

  useLayoutEffect(
    () => () => {
      if (glideFrame.current) cancelAnimationFrame(glideFrame.current);
      glideFrame.current = 0;
    },
    [],
  );

  // Any other reflow (the window placed on its display or resized, the
  // preview pane changing size, the text's own box changing) also brings the
  // active word back, once the sizes it was placed in have really changed.
  useEffect(() => {
    const scroll = scrollRef.current;
    const text = textRef.current;
    if (!scroll || !text) return;
    const onReflow = () => {
      updateRailThumb();
      if (layoutSizes() !== placedIn.current) followScroll();
    };
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(onReflow) : null;
    observer?.observe(scroll);
    observer?.observe(text);
    // The text's margins are shares of the window's height, which the boxes
    // above need not show.
    window.addEventListener("resize", onReflow);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", onReflow);
    };
  }, [followScroll, layoutSizes, updateRailThumb]);


  // Whatever moved the scroll area, the thumb follows; while a hold lasts the
  // move was the user's, so the word now at the band is reported.
  useEffect(() => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    updateRailThumb();
    const onScroll = () => {
      updateRailThumb();
      if (performance.now() < scrollHoldUntil.current) {
        const report = latest.current.onManualSeek;
        if (report) report(wordNearestFocus());
      }
    };
    scroll.addEventListener("scroll", onScroll, { passive: true });
    return () => scroll.removeEventListener("scroll", onScroll);
  }, [script, fontSize, n, onManualSeek, focusPercent, updateRailThumb, wordNearestFocus]);

  const seekFromRail = useCallback(
    (pointerY: number, rail: HTMLElement) => {
      const scroll = scrollRef.current;
      const { n: count, focusPercent: band, onManualSeek: report } = latest.current;
      if (!scroll || count === 0) return;
      const box = rail.getBoundingClientRect();
      const fraction = Math.min(1, Math.max(0, (pointerY - box.top) / box.height));
      // A rail with no height has no slices to point at.
      if (!Number.isFinite(fraction)) return;
      const index = Math.min(count - 1, Math.floor(fraction * count));
      startManualHold();
      const element = wordElements.current.get(index);
      if (element) {
        const target = targetFor(element, scroll, band);
        if (Number.isFinite(target)) scroll.scrollTop = target;
      }
      if (report) report(index);
      updateRailThumb();
    },
    [startManualHold, updateRailThumb],
  );

  const onRailPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!latest.current.allowManualScroll) return;
    railDragging.current = true;
    const rail = event.currentTarget;
    try {
      rail.setPointerCapture(event.pointerId);
    } catch {
      // A pointer that is already gone can't be captured; the press still seeks.
    }
    seekFromRail(event.clientY, rail);
  };
  const onRailPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (railDragging.current) seekFromRail(event.clientY, event.currentTarget);
  };
  const endRailDrag = () => {
    railDragging.current = false;
  };
  const onWheel = () => {
    if (latest.current.allowManualScroll) startManualHold();
  };

  const classes = ["prompter-root", `theme-${theme}`];
  if (mirrorH) classes.push("mirror-h");
  if (mirrorV) classes.push("mirror-v");
  if (allowManualScroll) classes.push("manual-scroll");

  // Under vertical mirroring the line at F percent of the scroll area shows at
  // (100 - F) percent of the display, so that is where the band is drawn: the
  // band stays on the active word, and all the arithmetic keeps one line.
  const bandTop = mirrorV ? 100 - focusPercent : focusPercent;

  return (
    <div ref={rootRef} className={classes.join(" ")}>
      <div className="focus-band" style={{ top: `${bandTop}%` }} />
      <div ref={scrollRef} className="prompter-scroll" onWheel={onWheel}>
        <div
          ref={textRef}
          className="prompter-text"
          style={{ fontSize: `${fontSize}px`, lineHeight: String(lineHeight), width: `${textWidthPercent}%` }}
        >
          {n === 0 ? (
            <p className="prompter-empty">{EMPTY_SCRIPT_TEXT}</p>
          ) : (
            chunks.map((texts, chunk) => {
              const start = chunk * WORD_CHUNK_SIZE;
              const spoken = Math.min(texts.length, Math.max(0, Math.ceil(wordIndex) - start));
              const activeOffset =
                Number.isInteger(wordIndex) && wordIndex >= start && wordIndex < start + texts.length
                  ? wordIndex - start
                  : -1;
              return (
                <WordChunk
                  key={chunk}
                  start={start}
                  texts={texts}
                  spokenCount={Number.isNaN(spoken) ? 0 : spoken}
                  activeOffset={activeOffset}
                  matched={matchedByChunk[chunk]}
                  register={register}
                  fades={fades}
                />
              );
            })
          )}
        </div>
      </div>
      <div
        className="script-rail"
        aria-label="Script position"
        onPointerDown={onRailPointerDown}
        onPointerMove={onRailPointerMove}
        onPointerUp={endRailDrag}
        onPointerCancel={endRailDrag}
      >
        <Thumb bind={setThumb} />
      </div>
    </div>
  );
}

export default PrompterView;

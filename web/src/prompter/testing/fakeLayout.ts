// jsdom lays nothing out, so the display's measures are all 0 there. This
// gives the display a simple, predictable layout instead: words in lines of a
// fixed count and height, the text block below a top margin, and a scroll
// area of a fixed height whose scroll position is clamped like a browser's.

export interface FakeLayout {
  readonly wordsPerLine: number;
  readonly lineHeight: number;
  readonly marginTop: number;
  readonly marginBottom: number;
  readonly clientHeight: number;
  /** Gives the scroll area another height, as a resized window would. */
  resize(clientHeight: number): void;
  /** Where word `index` sits, as the display reads it. */
  wordTop(index: number): number;
  maxScroll(scroll: HTMLElement): number;
  restore(): void;
}

const MEASURES = ["offsetTop", "offsetHeight", "clientHeight", "scrollHeight", "scrollTop"] as const;

export function installFakeLayout(
  options: Partial<Omit<FakeLayout, "wordTop" | "maxScroll" | "restore" | "resize">> = {},
): FakeLayout {
  const wordsPerLine = options.wordsPerLine ?? 1;
  const lineHeight = options.lineHeight ?? 20;
  const marginTop = options.marginTop ?? 300;
  const marginBottom = options.marginBottom ?? 400;
  let clientHeight = options.clientHeight ?? 800;
  const positions = new WeakMap<Element, number>();
  const originals = new Map<string, PropertyDescriptor | undefined>();

  const wordIndexOf = (element: Element) => Array.prototype.indexOf.call(element.parentElement?.children ?? [], element);
  const isWord = (element: Element) => element.classList.contains("word");
  const isScroll = (element: Element) => element.classList.contains("prompter-scroll");
  const wordTop = (index: number) => marginTop + Math.floor(index / wordsPerLine) * lineHeight;
  const contentHeight = (scroll: Element) => {
    const words = scroll.querySelectorAll(".word").length;
    return marginTop + Math.ceil(words / wordsPerLine) * lineHeight + marginBottom;
  };
  const maxScroll = (scroll: Element) => Math.max(0, contentHeight(scroll) - clientHeight);

  const define = (name: (typeof MEASURES)[number], get: (element: HTMLElement, fallback: () => number) => number, set?: (element: HTMLElement, value: number) => void) => {
    const original =
      Object.getOwnPropertyDescriptor(HTMLElement.prototype, name) ?? Object.getOwnPropertyDescriptor(Element.prototype, name);
    originals.set(name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name));
    Object.defineProperty(HTMLElement.prototype, name, {
      configurable: true,
      get(this: HTMLElement) {
        return get(this, () => (original?.get ? (original.get.call(this) as number) : 0));
      },
      set(this: HTMLElement, value: number) {
        if (set) set(this, value);
        else original?.set?.call(this, value);
      },
    });
  };

  define("offsetTop", (element, fallback) => (isWord(element) ? wordTop(wordIndexOf(element)) : fallback()));
  define("offsetHeight", (element, fallback) => (isWord(element) ? lineHeight : fallback()));
  define("clientHeight", (element, fallback) => (isScroll(element) ? clientHeight : fallback()));
  define("scrollHeight", (element, fallback) => (isScroll(element) ? Math.max(clientHeight, contentHeight(element)) : fallback()));
  define(
    "scrollTop",
    (element) => positions.get(element) ?? 0,
    (element, value) => {
      const limit = isScroll(element) ? maxScroll(element) : 0;
      positions.set(element, Math.min(limit, Math.max(0, Number(value) || 0)));
    },
  );

  return {
    wordsPerLine,
    lineHeight,
    marginTop,
    marginBottom,
    get clientHeight() {
      return clientHeight;
    },
    resize(height: number) {
      clientHeight = height;
    },
    wordTop,
    maxScroll,
    restore() {
      for (const [name, descriptor] of originals) {
        if (descriptor) Object.defineProperty(HTMLElement.prototype, name, descriptor);
        else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
      }
    },
  };
}

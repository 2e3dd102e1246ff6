import { memo, useLayoutEffect, useRef } from "react";
import type { WordFades } from "./wordFades";

export type RegisterWord = (index: number, element: HTMLElement | null) => void;

export interface WordProps {
  index: number;
  /** The word followed by its one space. */
  text: string;
  className: string;
  register: RegisterWord;
  fades: WordFades;
}

export function WordSpan({ index, text, className, register, fades }: WordProps) {
  const element = useRef<HTMLSpanElement | null>(null);
  // The classes a word is first drawn with need no fade; a later change of
  // them fades. This runs before the parent's layout effects read any layout,
  // so the engine computes the new colour with the fade already in place.
  const drawn = useRef(className);
  useLayoutEffect(() => {
    if (drawn.current === className) return;
    drawn.current = className;
    if (element.current) fades.start(element.current);
  }, [className, fades]);
  useLayoutEffect(() => {
    const word = element.current;
    return () => {
      if (word) fades.end(word);
    };
  }, [fades]);
  return (
    <span
      ref={(span) => {
        element.current = span;
        register(index, span);
      }}
      className={className}
    >
      {text}
    </span>
  );
}

/** One word, rendered again only when its classes (or its text) change. */
export const PrompterWord = memo(WordSpan);

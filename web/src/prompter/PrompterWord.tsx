import { memo } from "react";

export type RegisterWord = (index: number, element: HTMLElement | null) => void;

export interface WordProps {
  index: number;
  /** The word followed by its one space. */
  text: string;
  className: string;
  register: RegisterWord;
}

export function WordSpan({ index, text, className, register }: WordProps) {
  return (
    <span ref={(element) => register(index, element)} className={className}>
      {text}
    </span>
  );
}

/** One word, rendered again only when its classes (or its text) change. */
export const PrompterWord = memo(WordSpan);

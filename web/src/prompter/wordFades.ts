// A word fades only in the frame in which its own state changes. Were the
// fade declared on every word, a theme change (which recolours every word at
// once) would start a fade on each of them, and on a long script the window
// then stalls for most of a second; turning the fades off around the change
// costs the engine a second style pass over every word instead. So a word
// carries the `fade` class only from its own change until its fade ends, and
// a theme change first takes it off the few words that still carry it.

export const FADE_CLASS = "fade";

export class WordFades {
  private readonly fading = new Set<Element>();

  /** Called after the word's new classes are in place, before the engine computes its style. */
  start(word: Element): void {
    word.classList.add(FADE_CLASS);
    this.fading.add(word);
  }

  /** The word's fade is over (or will never run): it goes back to changing at once. */
  end(word: Element): void {
    if (!this.fading.delete(word)) return;
    word.classList.remove(FADE_CLASS);
  }

  /** Every fade stops where it is, so the next style pass recolours without one. */
  settle(): void {
    for (const word of this.fading) word.classList.remove(FADE_CLASS);
    this.fading.clear();
  }

  get size(): number {
    return this.fading.size;
  }
}

// The auto-scroll frame loop: one animation frame after another while the
// mode is "scroll", started again from the current whole word whenever the
// speed changes. The step itself is the store's.

import { useEffect } from "react";
import type { ControlStore } from "./controlStore";

/** `speed` is the scroll speed while the mode is "scroll", else null. */
export function useAutoScroll(store: ControlStore, speed: number | null): void {
  useEffect(() => {
    if (speed === null) return;
    let frame = 0;
    const step = (time: number) => {
      store.autoScrollFrame(time);
      frame = requestAnimationFrame(step);
    };
    store.restartAutoScroll(performance.now());
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [store, speed]);
}

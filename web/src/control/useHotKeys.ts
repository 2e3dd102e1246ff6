// The control window's key handler, set up for the window's life.

import { useEffect } from "react";
import type { ControlStore } from "./controlStore";
import { actionFor } from "./operatorActions";

export function useHotKeys(store: ControlStore): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target;
      if (target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement) {
        if (event.key === "Escape") target.blur();
        return;
      }
      const action = actionFor(event);
      if (!action) return;
      action.run(store);
      // A key that acts as a hot key does nothing else: a drop-down list
      // keeps the focus after a pick, and without this the arrows would also
      // change its value and "[" or "r" pick an entry by its first letter.
      // Other keys (Tab, Enter, letters no hot key uses) reach it as before.
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);
}

// The control window's store for the life of the window, with everything
// that runs beside it, and the state the panels show.

import { useState, useSyncExternalStore } from "react";
import { ControlStore, type ControlState } from "./controlStore";
import { useAutoScroll } from "./useAutoScroll";
import { useHotKeys } from "./useHotKeys";
import { useSpeech } from "./useSpeech";
import { useStartUp } from "./useStartUp";

export function useControlWindow(): [ControlStore, ControlState] {
  const [store] = useState(() => new ControlStore());
  const state = useSyncExternalStore(store.subscribe, store.getSnapshot);
  useSpeech(store);
  useStartUp(store);
  useAutoScroll(store, state.mode === "scroll" ? state.settings.scrollSpeed : null);
  useHotKeys(store);
  return [store, state];
}

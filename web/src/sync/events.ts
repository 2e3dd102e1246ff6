// The names of the window events the page sends and hears, and what the
// prompter window's seek keys ask for. Both windows and the tests take them
// from here, so a name or a step is never spelled twice.

/** The control window's state, broadcast to every window. */
export const SYNC_EVENT = "cv-sync";
/** A window asks the control window to broadcast its state again. */
export const SYNC_REQUEST_EVENT = "cv-sync-request";
/** A manual seek made in the prompter window, carrying a `SeekRequest`. */
export const SEEK_EVENT = "cv-seek";
/** One speech sidecar message, wrapped by the native bridge. */
export const ASR_EVENT = "asr-event";

/** The payload of a seek request. */
export interface SeekRequest {
  readonly wordIndex: number;
}

/** The keys that move the position by a number of words, in both windows. */
export const SEEK_KEYS: Readonly<Record<string, number>> = Object.freeze({
  ArrowUp: -1,
  ArrowDown: 1,
  PageUp: -5,
  PageDown: 5,
});

/** How many words a key moves the position, or undefined for a key that does not seek. */
export function seekStep(key: string): number | undefined {
  return Object.prototype.hasOwnProperty.call(SEEK_KEYS, key) ? SEEK_KEYS[key] : undefined;
}

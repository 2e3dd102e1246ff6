// The answers the fake bridge gives the control window's commands, shared by
// the store tests and the rendering tests.

import type { MonitorEntry } from "../../sync/bridge";
import { DEFAULT_SETTINGS, WELCOME_SCRIPT, type SyncState } from "../../sync/syncState";

export const LAPTOP: MonitorEntry = {
  index: 0,
  name: "eDP-1",
  x: 0,
  y: 0,
  width: 1366,
  height: 768,
  isPrimary: true,
  scaleFactor: 1,
};
export const PROMPTER: MonitorEntry = {
  index: 1,
  name: "HDMI-1",
  x: 1366,
  y: 0,
  width: 1920,
  height: 1080,
  isPrimary: false,
  scaleFactor: 1,
};

/** Answers for every command the control window sends at start and on its buttons. */
export const COMMAND_ANSWERS: Readonly<Record<string, unknown>> = {
  broadcast_sync: null,
  get_monitors: [LAPTOP, PROMPTER],
  resolve_default_model_path: "/opt/corvella/models/vosk-model-small-en-us-0.15",
  asr_list_devices: null,
  asr_start: null,
  asr_stop: null,
  open_prompter_window: null,
  set_prompter_always_on_top: null,
  place_prompter_on_monitor: null,
};

/** A command answer the test settles by hand. */
export interface Pending {
  readonly calls: unknown[];
  resolve(value?: unknown): void;
  reject(reason: unknown): void;
  answer: (args: unknown) => Promise<unknown>;
}

export function pending(): Pending {
  const waiting: Array<{ resolve: (v: unknown) => void; reject: (r: unknown) => void }> = [];
  const calls: unknown[] = [];
  return {
    calls,
    resolve(value = null) {
      waiting.shift()?.resolve(value);
    },
    reject(reason) {
      waiting.shift()?.reject(reason);
    },
    answer: (args) =>
      new Promise((resolve, reject) => {
        calls.push(args);
        waiting.push({ resolve, reject });
      }),
  };
}

/** The members of every broadcast record, in the order they are written. */
export const RECORD_KEYS = [
  "script",
  "wordIndex",
  "matchedIndexes",
  "mode",
  "settings",
  "adLibbing",
  "held",
  "asrPartial",
  "statusMessage",
];

/** The record a freshly shown control window broadcasts first. */
export const FIRST_RECORD: SyncState = {
  script: WELCOME_SCRIPT,
  wordIndex: 0,
  matchedIndexes: [],
  mode: "paused",
  settings: DEFAULT_SETTINGS,
  adLibbing: false,
  held: false,
  asrPartial: "",
  statusMessage: "Ready",
};

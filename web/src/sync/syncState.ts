// The one record that carries everything the prompter window shows, and the
// normalisation every received copy goes through: the native side keeps the
// state as untyped JSON, so the receiving page trusts nothing in it.

import { isBlank } from "../matcher/words";

export type PrompterMode = "voice" | "scroll" | "paused";
export type PrompterTheme = "dark" | "light" | "green";

export interface PrompterSettings {
  readonly fontSize: number;
  readonly lineHeight: number;
  readonly textWidthPercent: number;
  readonly mirrorHorizontal: boolean;
  readonly mirrorVertical: boolean;
  readonly focusBandPercent: number;
  readonly theme: PrompterTheme;
  readonly scrollSpeed: number;
  readonly smoothness: number;
  readonly alwaysOnTop: boolean;
  readonly monitorIndex: number | null;
}

export interface SyncState {
  readonly script: string;
  readonly wordIndex: number;
  readonly matchedIndexes: readonly number[];
  readonly mode: PrompterMode;
  readonly settings: PrompterSettings;
  readonly adLibbing: boolean;
  readonly held: boolean;
  readonly asrPartial: string;
  readonly statusMessage: string;
}

export const DEFAULT_SETTINGS: PrompterSettings = Object.freeze({
  fontSize: 48,
  lineHeight: 1.45,
  textWidthPercent: 72,
  mirrorHorizontal: false,
  mirrorVertical: false,
  focusBandPercent: 38,
  theme: "dark",
  scrollSpeed: 100,
  smoothness: 0.18,
  alwaysOnTop: true,
  monitorIndex: null,
});

export const WELCOME_SCRIPT = [
  "Welcome to Corvella.",
  "This teleprompter follows your voice as you speak. Ad-lib anytime \u2014 it keeps listening and resumes when you return to the script.",
  "Connect your Orvane prompter as a second display, choose it under Output Display, then click Fullscreen to Prompter.",
  "If text looks backwards through the glass, press M to toggle mirror. Space starts or stops voice follow; R resets.",
].join("\n\n");

export const INITIAL_PROMPTER_STATE: SyncState = Object.freeze({
  script: WELCOME_SCRIPT,
  wordIndex: 0,
  matchedIndexes: Object.freeze([]) as readonly number[],
  mode: "paused",
  settings: DEFAULT_SETTINGS,
  adLibbing: false,
  held: false,
  asrPartial: "",
  statusMessage: "Waiting for control room\u2026",
});

type Members = Record<string, unknown>;

const NUMBER_MEMBERS = [
  "fontSize",
  "lineHeight",
  "textWidthPercent",
  "focusBandPercent",
  "scrollSpeed",
  "smoothness",
] as const;
const FLAG_MEMBERS = ["mirrorHorizontal", "mirrorVertical", "alwaysOnTop"] as const;

/** The platform's standard conversion to a number; a value it can't convert reads as NaN. */
export function readNumber(value: unknown): number {
  try {
    return Number(value);
  } catch {
    return NaN;
  }
}

/** Truth reading: false, null, 0, NaN and "" are false; everything else is true. */
export function readTruth(value: unknown): boolean {
  return Boolean(value);
}

function isObject(value: unknown): value is Members {
  return typeof value === "object" && value !== null;
}

function own(record: Members, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
}

function numberOrDefault(value: unknown, fallback: number): number {
  const n = readNumber(value);
  return Number.isNaN(n) || n === 0 ? fallback : n;
}

function normalizeSettings(source: Members): PrompterSettings {
  const settings: Members = { ...DEFAULT_SETTINGS, ...source };
  for (const key of NUMBER_MEMBERS) settings[key] = numberOrDefault(own(source, key), DEFAULT_SETTINGS[key]);
  for (const key of FLAG_MEMBERS) {
    const value = own(source, key);
    settings[key] = value === null || value === undefined ? DEFAULT_SETTINGS[key] : readTruth(value);
  }
  const theme = own(source, "theme");
  settings.theme = theme === "light" || theme === "green" || theme === "dark" ? theme : "dark";
  const monitorIndex = own(source, "monitorIndex");
  settings.monitorIndex = monitorIndex === null || monitorIndex === undefined ? null : readNumber(monitorIndex);
  return settings as unknown as PrompterSettings;
}

/**
 * Turns any received value into a complete, new `SyncState`, or null when it
 * is rejected: not an object, or a script that is blank. Never throws on a
 * JSON value and never changes its input.
 */
export function normalizeSyncState(value: unknown): SyncState | null {
  try {
    return normalizeObject(value);
  } catch {
    // Only a value that is no JSON (a throwing getter, a revoked proxy) gets here.
    return null;
  }
}

function normalizeObject(value: unknown): SyncState | null {
  if (!isObject(value)) return null;
  const wrapped = own(value, "state");
  const candidate: Members =
    !Object.prototype.hasOwnProperty.call(value, "script") && isObject(wrapped) ? wrapped : value;

  const received = own(candidate, "script");
  const script = typeof received === "string" ? received : WELCOME_SCRIPT;
  if (isBlank(script)) return null;

  const settingsSource = own(candidate, "settings");
  const index = readNumber(own(candidate, "wordIndex"));
  const matched = own(candidate, "matchedIndexes");
  const mode = own(candidate, "mode");
  const adLib = own(candidate, "adLibbing");
  const adLibbing = readTruth(adLib === null || adLib === undefined ? own(candidate, "held") : adLib);
  const asrPartial = own(candidate, "asrPartial");
  const statusMessage = own(candidate, "statusMessage");

  return {
    script,
    wordIndex: Math.max(Number.isNaN(index) ? 0 : index, 0),
    matchedIndexes: Array.isArray(matched)
      ? matched.filter((entry): entry is number => typeof entry === "number" && Number.isFinite(entry))
      : [],
    mode: mode === "voice" || mode === "scroll" || mode === "paused" ? mode : "paused",
    settings: normalizeSettings(isObject(settingsSource) ? settingsSource : {}),
    adLibbing,
    held: adLibbing,
    asrPartial: typeof asrPartial === "string" ? asrPartial : "",
    statusMessage: typeof statusMessage === "string" ? statusMessage : "",
  };
}

// The control window's rules that need no React: reading what the sidecar
// and the prompter window send, the texts of the status line, and the
// display choice. Everything here takes outside input as untrusted JSON and
// never throws on it.

import type { MonitorEntry } from "../sync/bridge";
import { readNumber, type PrompterMode } from "../sync/syncState";

/** Hold of auto scroll after every manual seek. */
export const MANUAL_SEEK_HOLD_MS = 900;
/** The most time one animation frame may count for auto scroll. */
export const AUTO_SCROLL_MAX_STEP_S = 0.05;
/** Slowest speed the auto-scroll loop uses, whatever the setting says. */
export const AUTO_SCROLL_MIN_WPM = 10;
/** Delayed rebroadcasts after opening the prompter, besides the one at once. */
export const OPEN_REBROADCAST_MS = [400, 1000] as const;

/** A setting's range as its slider offers it, and the step of its hot keys where it has them. */
export interface SettingBounds {
  readonly min: number;
  readonly max: number;
  readonly sliderStep: number;
  readonly keyStep?: number;
}

/** The ranges of the settings that the sliders and the hot keys change. */
export const BOUNDS = {
  scrollSpeed: { min: 20, max: 200, sliderStep: 5, keyStep: 10 },
  fontSize: { min: 18, max: 120, sliderStep: 1, keyStep: 4 },
  textWidthPercent: { min: 40, max: 96, sliderStep: 1 },
  focusBandPercent: { min: 20, max: 70, sliderStep: 1 },
} as const satisfies Record<string, SettingBounds>;

/** The value one hot-key step (`direction` 1 up, -1 down) gives, kept within the setting's range. */
export function steppedSetting(setting: "scrollSpeed" | "fontSize", value: number, direction: 1 | -1): number {
  const { min, max, keyStep } = BOUNDS[setting];
  const next = value + direction * keyStep;
  return direction > 0 ? Math.min(max, next) : Math.max(min, next);
}

/** Sidecar status texts that still reach the status line during voice follow. */
export const ASR_STATUS_ALERT_PATTERN = /fail|error|not found|stopped/i;

export const STATUS = {
  ready: "Ready",
  listening: "Listening\u2026",
  adLib: "Listening\u2026 (ad-lib \u2014 waiting for script words)",
  backOnScript: "Listening\u2026 (back on script)",
  stopped: "Stopped",
  reset: "Reset",
  refreshingMics: "Refreshing microphones\u2026",
  manualScroll: "Manual scroll \u2014 auto resumes shortly",
  onlyLaptop: "Only laptop display found \u2014 use Win+P \u2192 Extend",
  prompterOpened: "Prompter window opened",
} as const;

export function autoScrollStatus(speed: number): string {
  return `Auto scrolling \u00b7 ${speed} wpm`;
}

/** Which mode buttons are disabled: the one whose mode is already on. */
export function disabledModeButtons(mode: PrompterMode): { voice: boolean; scroll: boolean } {
  return { voice: mode === "voice", scroll: mode === "scroll" };
}

export const MODE_HINTS: Record<PrompterMode, string> = {
  voice: "Mic stays on. Ad-libs freeze the scroll; reading the script resumes it.",
  scroll: "Wheel, drag the white rail, or \u2191/\u2193 to scrub \u2014 auto-scroll resumes after you stop.",
  paused: "Wheel or drag the preview/prompter rail anytime to scrub the script.",
};

/**
 * A failure as the status line shows it: the native side rejects with a text,
 * which stands as it is; anything else gets the platform's own text form.
 */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  try {
    return String(failure);
  } catch {
    return "error";
  }
}

/** Width of the level meter's fill, in percent of the bar. */
export function meterPercent(level: number): number {
  const percent = Math.min(100, level * 180);
  return Number.isFinite(percent) ? Math.max(0, percent) : 0;
}

export interface AsrDevice {
  readonly index: number;
  readonly name: string;
}

export type AsrMessage =
  | { readonly type: "devices"; readonly devices: readonly AsrDevice[] }
  | { readonly type: "partial" | "result"; readonly text: string }
  | { readonly type: "level"; readonly rms: number | null }
  | { readonly type: "status"; readonly message: string }
  | { readonly type: "error"; readonly message: string };

type Members = Record<string, unknown>;

function member(record: Members, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
}

/** A field read as text; missing or null gives the fallback. */
function textOf(value: unknown, fallback: string): string {
  if (value === undefined || value === null) return fallback;
  return failureText(value);
}

function isInt32(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= -0x80000000 && value <= 0x7fffffff;
}

/** The usable entries of a device list; whatever is not an entry with an integer index and a text name is dropped. */
export function readDevices(value: unknown): AsrDevice[] {
  if (!Array.isArray(value)) return [];
  const devices: AsrDevice[] = [];
  for (const entry of value) {
    if (typeof entry !== "object" || entry === null || Array.isArray(entry)) continue;
    const index = member(entry as Members, "index");
    const name = member(entry as Members, "name");
    if (isInt32(index) && typeof name === "string") devices.push({ index, name });
  }
  return devices;
}

/**
 * One sidecar message as the control window acts on it, or null for one it
 * ignores (not an object, no type, a type it does not know).
 */
export function readAsrMessage(raw: unknown): AsrMessage | null {
  try {
    if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
    const record = raw as Members;
    const type = textOf(member(record, "type"), "");
    switch (type) {
      case "devices":
        return { type, devices: readDevices(member(record, "devices")) };
      case "partial":
      case "result":
        return { type, text: textOf(member(record, "text"), "") };
      case "level": {
        const rms = member(record, "rms");
        const level = rms === undefined || rms === null ? 0 : readNumber(rms);
        // A level that is no number leaves the meter where it was.
        return { type, rms: Number.isFinite(level) ? level : null };
      }
      case "status":
        return { type, message: textOf(member(record, "message"), "") };
      case "error":
        return { type, message: textOf(member(record, "message"), "error") };
      default:
        return null;
    }
  } catch {
    // Only a value that is no JSON (a throwing getter) gets here.
    return null;
  }
}

/** The word index a "cv-seek" payload asks for; not a finite number means the event is ignored. */
export function readSeekPayload(payload: unknown): number {
  if (typeof payload === "number") return payload;
  if (typeof payload !== "object" || payload === null) return NaN;
  try {
    return readNumber(member(payload as Members, "wordIndex"));
  } catch {
    return NaN;
  }
}

/** 0, 1, …, last: every word up to and including the target. */
export function wordsUpTo(last: number): number[] {
  const list = new Array<number>(last + 1);
  for (let i = 0; i <= last; i++) list[i] = i;
  return list;
}

export function firstSecondary(monitors: readonly MonitorEntry[]): MonitorEntry | undefined {
  return monitors.find((entry) => !entry.isPrimary);
}

/** Where an open places the prompter: the chosen display, else the first secondary one, else 0. */
export function targetIndex(monitorIndex: number | null, monitors: readonly MonitorEntry[]): number {
  if (monitorIndex !== null) return monitorIndex;
  return firstSecondary(monitors)?.index ?? 0;
}

export function monitorOptionText(entry: MonitorEntry): string {
  return `${entry.name} ${entry.isPrimary ? "(laptop)" : "(prompter)"} \u2014 ${entry.width}\u00d7${entry.height}`;
}

/**
 * What a successful display refresh leaves: the monitor index to keep (the
 * current one while it is listed, else the first secondary display) and the
 * status text, which names the display that index points at.
 */
export function refreshOutcome(
  monitors: readonly MonitorEntry[],
  monitorIndex: number | null,
): { monitorIndex: number | null; status: string } {
  const secondary = firstSecondary(monitors);
  if (!secondary) return { monitorIndex, status: STATUS.onlyLaptop };
  const listed = monitorIndex !== null && monitors.some((entry) => entry.index === monitorIndex);
  const chosen = listed ? monitorIndex : secondary.index;
  const target = monitors.find((entry) => entry.index === chosen) ?? secondary;
  return {
    monitorIndex: chosen,
    status: `Displays: ${monitors.length} found \u00b7 prompter target ${target.width}\u00d7${target.height}`,
  };
}

/** The status after a successful open, naming the display by the page's own list. */
export function openedStatus(target: number, monitors: readonly MonitorEntry[], fullscreen: boolean): string {
  const entry = monitors.find((candidate) => candidate.index === target) ?? firstSecondary(monitors);
  if (!entry) return STATUS.prompterOpened;
  return `Prompter on ${entry.name} (${entry.width}\u00d7${entry.height})${fullscreen ? " \u00b7 borderless cover" : ""}`;
}

// The control window's whole prompting state, kept outside React: the
// components read it through `useSyncExternalStore`, and every handler (keys,
// sidecar messages, seeks, auto-scroll frames, late command answers) reads
// and writes it here, so each one sees the effect of the one before it
// without waiting for a render.
//
// The store is also the only writer of the broadcast record: whenever one of
// the eight values that make up `SyncState` is replaced, a new record is made.
// It is sent at the end of the step that made it, in a microtask: once,
// however many values the step replaced, with the latest of them, and so
// before any timer, animation frame or paint that follows. Its order with
// React's render of the same change depends on where the change came from: a
// change made through a control (slider, check box, list, the editor) is
// committed to the page by React as the control's event ends, just before
// its record goes out; one made by a hot key or a sidecar message goes out
// before React renders it. Nothing relies on the order.

import { VoiceMatcher } from "../matcher/voiceMatcher";
import { tokenizeWords } from "../matcher/words";
import { asrListDevices, asrStart, asrStop, broadcastSync, type MonitorEntry } from "../sync/bridge";
import {
  DEFAULT_SETTINGS,
  WELCOME_SCRIPT,
  type PrompterMode,
  type PrompterSettings,
  type SyncState,
} from "../sync/syncState";
import {
  ASR_STATUS_ALERT_PATTERN,
  AUTO_SCROLL_MAX_STEP_S,
  AUTO_SCROLL_MIN_WPM,
  MANUAL_SEEK_HOLD_MS,
  STATUS,
  autoScrollStatus,
  failureText,
  readAsrMessage,
  readSeekPayload,
  wordsUpTo,
  type AsrDevice,
} from "./controlRules";

/**
 * The matcher's options. They equal its own defaults today, but they are what
 * sets the control window's follow behaviour in a live show, so they are
 * fixed here: a change of the matcher's defaults must not change that
 * behaviour unnoticed.
 */
export const MATCHER_OPTIONS = Object.freeze({
  matchThreshold: 50,
  adLibHoldMs: 1200,
  maxJump: 18,
  spokenWindow: 10,
  maxAdvancePerUpdate: 4,
  resumeLookahead: 40,
});

/** The broadcast values (`held` is always `adLibbing`), then what only the control window shows. */
export interface ControlState extends Omit<SyncState, "held"> {
  readonly monitors: readonly MonitorEntry[];
  readonly devices: readonly AsrDevice[];
  readonly deviceIndex: number | null;
  readonly modelPath: string;
  readonly inputLevel: number;
  readonly showPreview: boolean;
  /** The record the first eight values make; a new one whenever one of them is replaced. */
  readonly syncState: SyncState;
}

/** Some of the values, to be replaced in one step. */
export type ControlChange = { -readonly [K in Exclude<keyof ControlState, "syncState">]?: ControlState[K] };

/**
 * The record of the values. Its literal is checked against `SyncState` member
 * by member, and it is also what tells which values make a new record when
 * they change (`isRecordValue`), so no list of them is kept apart.
 */
function syncStateOf(state: Omit<ControlState, "syncState">): SyncState {
  return {
    script: state.script,
    wordIndex: state.wordIndex,
    matchedIndexes: state.matchedIndexes,
    mode: state.mode,
    settings: state.settings,
    adLibbing: state.adLibbing,
    held: state.adLibbing,
    asrPartial: state.asrPartial,
    statusMessage: state.statusMessage,
  };
}

/** Whether a change of this value makes a new record. (`held` never comes as a change.) */
function isRecordValue(record: SyncState, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(record, key);
}

function initialState(): ControlState {
  const values = {
    script: WELCOME_SCRIPT,
    wordIndex: 0,
    matchedIndexes: [],
    mode: "paused" as PrompterMode,
    settings: DEFAULT_SETTINGS,
    adLibbing: false,
    asrPartial: "",
    statusMessage: STATUS.ready as string,
    monitors: [],
    devices: [],
    deviceIndex: null,
    modelPath: "",
    inputLevel: 0,
    showPreview: true,
  };
  return { ...values, syncState: syncStateOf(values) };
}

/**
 * Every method is bound to the store, so a method can be handed on as a
 * callback; none of them throws.
 */
export class ControlStore {
  private state: ControlState = initialState();
  private readonly listeners = new Set<() => void>();
  readonly matcher = new VoiceMatcher(MATCHER_OPTIONS);

  /** The auto-scroll loop's fractional position; its whole part is the shown word. */
  private scrollPosition = 0;
  /** Auto scroll stands still before this time (the page's monotonic clock). */
  private manualHoldUntil = 0;
  /** The time of the auto-scroll loop's last frame. */
  private lastFrame = 0;
  /** Counts the mode actions, so a late answer can tell a newer one has started. */
  private modeAction = 0;

  private handedScript: string | null = null;
  private lastBroadcast: SyncState | null = null;
  private flushQueued = false;
  private live = false;
  private started = false;
  private startUpClaimed = false;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  /** Settles once the latest speech subscription is in place (or has failed). */
  speechReady: Promise<void> = Promise.resolve();

  // ---- reading ----

  readonly getSnapshot = (): ControlState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Whether the window is on screen; answers that come after it went change nothing. */
  get isLive(): boolean {
    return this.live;
  }

  // ---- the window's life ----

  /**
   * The window is shown (again). The first time, the initial record goes out
   * at once and the script is handed to the matcher.
   */
  readonly attach = (): void => {
    this.live = true;
    if (this.started) return;
    this.started = true;
    this.flush();
  };

  /** True once only: the start-up sequence runs once, however often the window is shown. */
  readonly claimStartUp = (): boolean => {
    if (this.startUpClaimed) return false;
    this.startUpClaimed = true;
    return true;
  };

  /** The window is gone: delayed work is dropped and nothing more is sent. */
  readonly detach = (): void => {
    this.live = false;
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  };

  // ---- writing ----

  /**
   * Replaces the given values in one step. Only a value that really changed
   * counts; a change of one of the eight broadcast values makes a new record.
   */
  readonly update = (change: ControlChange): void => {
    const current = this.state as unknown as Record<string, unknown>;
    let changed = false;
    let syncChanged = false;
    for (const [key, value] of Object.entries(change)) {
      if (Object.is(current[key], value)) continue;
      changed = true;
      if (isRecordValue(this.state.syncState, key)) syncChanged = true;
    }
    if (!changed) return;
    const next = { ...this.state, ...change };
    this.state = syncChanged ? { ...next, syncState: syncStateOf(next) } : next;
    if (syncChanged) this.queueFlush();
    for (const listener of [...this.listeners]) listener();
  };

  private queueFlush(): void {
    if (this.flushQueued) return;
    this.flushQueued = true;
    queueMicrotask(() => {
      this.flushQueued = false;
      this.flush();
    });
  }

  /**
   * Sends the newest record unless it went out already, then hands a new
   * script to the matcher. The hand-over comes after the broadcast of the new
   * script, so a change of the script is sent twice: the new text at the old
   * place, then at word 0.
   */
  private flush(): void {
    if (!this.live) return;
    const record = this.state.syncState;
    if (record !== this.lastBroadcast) {
      this.lastBroadcast = record;
      void broadcastSync(record);
    }
    const script = this.state.script;
    if (this.handedScript !== script) {
      this.handedScript = script;
      this.matcher.setScript(script);
      this.scrollPosition = 0;
      this.update({ wordIndex: 0, matchedIndexes: [], adLibbing: false });
    }
  }

  /** Sends the newest record again, whether or not it went out already. */
  readonly rebroadcast = (): Promise<void> => broadcastSync(this.state.syncState);

  /** Sends the newest record again after each delay, unless the window goes first. */
  readonly rebroadcastAfter = (delays: readonly number[]): void => {
    for (const delay of delays) {
      const timer = setTimeout(() => {
        this.timers.delete(timer);
        void this.rebroadcast();
      }, delay);
      this.timers.add(timer);
    }
  };

  readonly setScript = (script: string): void => this.update({ script });
  readonly setStatusMessage = (statusMessage: string): void => this.update({ statusMessage });
  readonly setDeviceIndex = (deviceIndex: number | null): void => this.update({ deviceIndex });
  readonly setModelPath = (modelPath: string): void => this.update({ modelPath });
  readonly setShowPreview = (showPreview: boolean): void => this.update({ showPreview });

  /** The patch's keys over the latest settings; no bounds are applied here. */
  readonly updateSettings = (patch: Partial<PrompterSettings>): void => {
    this.update({ settings: { ...this.state.settings, ...patch } });
  };

  readonly changeSpeed = (wordsPerMinute: number): void => {
    const change: ControlChange = { settings: { ...this.state.settings, scrollSpeed: wordsPerMinute } };
    if (this.state.mode === "scroll") change.statusMessage = autoScrollStatus(wordsPerMinute);
    this.update(change);
  };

  // ---- the follow position ----

  /** A manual seek: floored and clamped to the script, and auto scroll holds for a while. */
  readonly seekTo = (index: number): void => {
    const count = this.matcher.getWordCount();
    if (count === 0 || Number.isNaN(index)) return;
    const target = Math.min(count - 1, Math.max(0, Math.floor(index)));
    const matched = wordsUpTo(target);
    this.scrollPosition = target;
    this.matcher.placeAt(target, matched);
    this.manualHoldUntil = performance.now() + MANUAL_SEEK_HOLD_MS;
    const change: ControlChange = { wordIndex: target, matchedIndexes: matched };
    if (this.state.mode === "scroll") change.statusMessage = STATUS.manualScroll;
    this.update(change);
  };

  /** A seek by a number of words from the current one. */
  readonly seekBy = (words: number): void => this.seekTo(this.state.wordIndex + words);

  /** A "cv-seek" from the prompter window; a payload without a usable index is ignored. */
  readonly handleSeekRequest = (payload: unknown): void => {
    const index = readSeekPayload(payload);
    if (Number.isFinite(index)) this.seekTo(index);
  };

  /** The auto-scroll loop (re)starts: from the current whole word, counting time from now. */
  readonly restartAutoScroll = (now: number): void => {
    this.scrollPosition = this.state.wordIndex;
    this.lastFrame = now;
  };

  /** One animation frame of auto scroll, at the frame's time. */
  readonly autoScrollFrame = (time: number): void => {
    // A first frame may carry a time from before the loop started.
    const dt = Math.min(AUTO_SCROLL_MAX_STEP_S, Math.max(0, (time - this.lastFrame) / 1000));
    this.lastFrame = Math.max(this.lastFrame, time);
    const count = this.matcher.getWordCount();
    if (time < this.manualHoldUntil || count === 0) return;
    const speed = Math.max(AUTO_SCROLL_MIN_WPM, this.state.settings.scrollSpeed);
    this.scrollPosition = Math.max(0, Math.min(count - 1, this.scrollPosition + (speed / 60) * dt));
    const whole = Math.floor(this.scrollPosition);
    const from = this.state.wordIndex;
    if (whole === from) return;
    this.update({ wordIndex: whole, matchedIndexes: this.matcher.advanceTo(whole, from) });
  };

  // ---- the speech sidecar ----

  readonly handleAsrMessage = (raw: unknown): void => {
    const message = readAsrMessage(raw);
    if (message === null) return;
    const voice = this.state.mode === "voice";
    switch (message.type) {
      case "devices": {
        const change: ControlChange = { devices: message.devices };
        if (this.state.deviceIndex === null && message.devices.length > 0) {
          change.deviceIndex = message.devices[0].index;
        }
        this.update(change);
        return;
      }
      case "partial":
      case "result": {
        const isResult = message.type === "result";
        const heard = isResult ? "" : message.text;
        if (!voice || message.text === "") {
          this.update({ asrPartial: heard });
          return;
        }
        const result = isResult
          ? this.matcher.matchWords(tokenizeWords(message.text))
          : this.matcher.matchPartial(message.text);
        if (result === null) {
          this.update({ asrPartial: heard });
          return;
        }
        this.update({
          asrPartial: heard,
          wordIndex: result.wordIndex,
          matchedIndexes: [...this.matcher.matchedPositions],
          adLibbing: result.adLibbing,
          statusMessage: result.adLibbing
            ? STATUS.adLib
            : isResult && result.skippedAhead
              ? STATUS.backOnScript
              : STATUS.listening,
        });
        return;
      }
      case "level":
        if (message.rms !== null) this.update({ inputLevel: message.rms });
        return;
      case "status":
        if (!voice || ASR_STATUS_ALERT_PATTERN.test(message.message)) this.setStatusMessage(message.message);
        return;
      case "error":
        this.setStatusMessage(`ASR: ${message.message}`);
        return;
    }
  };

  // ---- the modes and the operator's actions ----

  readonly startVoice = async (): Promise<void> => {
    this.modeAction++;
    this.update({ mode: "voice", adLibbing: false, statusMessage: STATUS.listening });
    try {
      await asrStart(this.state.modelPath, this.state.deviceIndex);
    } catch (failure) {
      if (!this.live) return;
      this.update({ mode: "paused", statusMessage: `Voice start failed: ${failureText(failure)}` });
    }
  };

  readonly stopFollow = async (): Promise<void> => {
    const action = ++this.modeAction;
    this.update({ mode: "paused", asrPartial: "", adLibbing: false });
    try {
      await asrStop();
    } catch {
      // Stopping is background work: the mode has already changed.
    }
    if (!this.live || action !== this.modeAction) return;
    this.setStatusMessage(STATUS.stopped);
  };

  readonly startAutoScroll = async (): Promise<void> => {
    const action = ++this.modeAction;
    try {
      await asrStop();
    } catch {
      // Stopping is background work: auto scroll starts all the same.
    }
    if (!this.live || action !== this.modeAction) return;
    this.scrollPosition = this.state.wordIndex;
    this.update({
      asrPartial: "",
      adLibbing: false,
      mode: "scroll",
      statusMessage: autoScrollStatus(this.state.settings.scrollSpeed),
    });
  };

  /** Space: voice follow on from "paused", else pause. */
  readonly toggleVoice = (): Promise<void> =>
    this.state.mode === "paused" ? this.startVoice() : this.stopFollow();

  /** S: pause from "scroll", else auto scroll. */
  readonly toggleAutoScroll = (): Promise<void> =>
    this.state.mode === "scroll" ? this.stopFollow() : this.startAutoScroll();

  readonly resetFollow = (): void => {
    this.matcher.reset();
    this.scrollPosition = 0;
    this.update({
      wordIndex: 0,
      matchedIndexes: [],
      adLibbing: false,
      asrPartial: "",
      statusMessage: this.state.mode === "voice" ? STATUS.listening : STATUS.reset,
    });
  };

  readonly refreshMicrophones = async (): Promise<void> => {
    try {
      await asrListDevices();
      this.setStatusMessage(STATUS.refreshingMics);
    } catch (failure) {
      this.setStatusMessage(`Mic list failed: ${failureText(failure)}`);
    }
  };
}

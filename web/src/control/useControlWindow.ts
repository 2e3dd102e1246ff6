// The control window's whole prompting state and everything that moves it:
// the broadcast to the native relay, voice follow, auto scroll, seeks, hot
// keys and display placement. The panels only show these values and call
// these actions.
//
// Handlers that are set up once (window events, sidecar messages, keys, the
// auto-scroll frames) read the latest values through references; the actions
// write those references as they set state, so two events that arrive before
// React renders again still see each other's effect.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { VoiceMatcher } from "../matcher/voiceMatcher";
import { tokenizeWords } from "../matcher/words";
import {
  asrListDevices,
  asrStart,
  asrStop,
  broadcastSync,
  getMonitors,
  listenEvent,
  onAsrEvent,
  openPrompterWindow,
  placePrompterOnMonitor,
  resolveDefaultModelPath,
  setPrompterAlwaysOnTop,
  type MonitorEntry,
} from "../sync/bridge";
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
  FONT_SIZE_MAX,
  FONT_SIZE_MIN,
  FONT_SIZE_STEP,
  MANUAL_SEEK_HOLD_MS,
  OPEN_REBROADCAST_MS,
  SPEED_MAX,
  SPEED_MIN,
  SPEED_STEP,
  STATUS,
  autoScrollStatus,
  failureText,
  firstSecondary,
  openedStatus,
  readAsrMessage,
  readSeekPayload,
  refreshOutcome,
  targetIndex,
  wordsUpTo,
  type AsrDevice,
} from "./controlRules";
import { listenWithoutTarget, subscribe, type Subscription } from "./subscriptions";

const NO_WORDS: readonly number[] = [];
const NO_MONITORS: readonly MonitorEntry[] = [];
const NO_DEVICES: readonly AsrDevice[] = [];

export interface ControlWindowModel {
  readonly script: string;
  readonly settings: PrompterSettings;
  readonly mode: PrompterMode;
  readonly statusMessage: string;
  readonly monitors: readonly MonitorEntry[];
  readonly devices: readonly AsrDevice[];
  readonly deviceIndex: number | null;
  readonly modelPath: string;
  readonly inputLevel: number;
  readonly showPreview: boolean;
  readonly syncState: SyncState;
  readonly actions: ControlActions;
}

/** Every action is stable for the window's life. */
export interface ControlActions {
  setScript(text: string): void;
  setStatusMessage(text: string): void;
  setDeviceIndex(index: number | null): void;
  setModelPath(path: string): void;
  setShowPreview(show: boolean): void;
  updateSettings(patch: Partial<PrompterSettings>): void;
  changeSpeed(wordsPerMinute: number): void;
  changeAlwaysOnTop(alwaysOnTop: boolean): void;
  seekTo(wordIndex: number): void;
  startVoice(): Promise<void>;
  stopFollow(): Promise<void>;
  startAutoScroll(): Promise<void>;
  resetFollow(): void;
  refreshMicrophones(): Promise<void>;
  refreshMonitors(): Promise<void>;
  openPrompter(fullscreen: boolean): Promise<void>;
}

export function useControlWindow(): ControlWindowModel {
  const [script, setScript] = useState(WELCOME_SCRIPT);
  const [settings, setSettings] = useState<PrompterSettings>(DEFAULT_SETTINGS);
  const [mode, setMode] = useState<PrompterMode>("paused");
  const [wordIndex, setWordIndex] = useState(0);
  const [matchedIndexes, setMatchedIndexes] = useState<readonly number[]>(NO_WORDS);
  const [adLibbing, setAdLibbing] = useState(false);
  const [asrPartial, setAsrPartial] = useState("");
  const [statusMessage, setStatusMessage] = useState<string>(STATUS.ready);
  const [monitors, setMonitors] = useState<readonly MonitorEntry[]>(NO_MONITORS);
  const [devices, setDevices] = useState<readonly AsrDevice[]>(NO_DEVICES);
  const [deviceIndex, setDeviceIndex] = useState<number | null>(null);
  const [modelPath, setModelPath] = useState("");
  const [inputLevel, setInputLevel] = useState(0);
  const [showPreview, setShowPreview] = useState(true);

  const matcherRef = useRef<VoiceMatcher | null>(null);
  if (matcherRef.current === null) {
    matcherRef.current = new VoiceMatcher({
      matchThreshold: 50,
      adLibHoldMs: 1200,
      maxJump: 18,
      spokenWindow: 10,
      maxAdvancePerUpdate: 4,
      resumeLookahead: 40,
    });
  }
  const matcher = matcherRef.current;

  // Only a change of one of the eight values makes a new record, so a render
  // for anything else (the level meter, a device choice) sends nothing.
  const syncState = useMemo<SyncState>(
    () => ({
      script,
      wordIndex,
      matchedIndexes,
      mode,
      settings,
      adLibbing,
      held: adLibbing,
      asrPartial,
      statusMessage,
    }),
    [script, wordIndex, matchedIndexes, mode, settings, adLibbing, asrPartial, statusMessage],
  );

  const currentMode = useRef<PrompterMode>(mode);
  const currentWordIndex = useRef(wordIndex);
  const latestSyncState = useRef(syncState);
  const latestSettings = useRef(settings);
  const latestDeviceIndex = useRef(deviceIndex);
  const latestModelPath = useRef(modelPath);
  const latestMonitors = useRef(monitors);
  const scrollPosition = useRef(0);
  const manualHoldUntil = useRef(0);
  const scrollFrame = useRef<number | null>(null);

  const alive = useRef(false);
  const started = useRef(false);
  const lastBroadcast = useRef<SyncState | null>(null);
  const handedScript = useRef<string | null>(null);
  const asrSubscription = useRef<Subscription | null>(null);
  const openTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  /** Counts the mode actions, so a late answer can tell a newer one has started. */
  const modeAction = useRef(0);

  useLayoutEffect(() => {
    currentMode.current = mode;
    currentWordIndex.current = wordIndex;
    latestSyncState.current = syncState;
    latestSettings.current = settings;
    latestDeviceIndex.current = deviceIndex;
    latestModelPath.current = modelPath;
    latestMonitors.current = monitors;
  });

  // Sent while the render is committed rather than after the paint, so the
  // prompter window hears of a new position as early as possible. The guard
  // keeps a development remount from sending the same record twice.
  useLayoutEffect(() => {
    if (lastBroadcast.current === syncState) return;
    lastBroadcast.current = syncState;
    void broadcastSync(syncState);
  }, [syncState]);

  useEffect(() => {
    const answer = () => void broadcastSync(latestSyncState.current);
    const subscription = subscribe([
      () => listenEvent("cv-sync-request", answer),
      () => listenWithoutTarget("cv-sync-request", answer),
    ]);
    return () => subscription.stop();
  }, []);

  useEffect(() => {
    if (handedScript.current === script) return;
    handedScript.current = script;
    matcher.setScript(script);
    scrollPosition.current = 0;
    currentWordIndex.current = 0;
    setWordIndex(0);
    setMatchedIndexes([]);
    setAdLibbing(false);
  }, [matcher, script]);

  const updateSettings = useCallback((patch: Partial<PrompterSettings>) => {
    const next = { ...latestSettings.current, ...patch };
    latestSettings.current = next;
    setSettings(next);
  }, []);

  const changeDeviceIndex = useCallback((index: number | null) => {
    latestDeviceIndex.current = index;
    setDeviceIndex(index);
  }, []);

  const changeModelPath = useCallback((path: string) => {
    latestModelPath.current = path;
    setModelPath(path);
  }, []);

  const changeMode = useCallback((next: PrompterMode) => {
    currentMode.current = next;
    setMode(next);
  }, []);

  const moveTo = useCallback((index: number, matched: readonly number[]) => {
    currentWordIndex.current = index;
    setWordIndex(index);
    setMatchedIndexes(matched);
  }, []);

  const seekTo = useCallback(
    (index: number) => {
      const count = matcher.getWordCount();
      if (count === 0 || Number.isNaN(index)) return;
      const target = Math.min(count - 1, Math.max(0, Math.floor(index)));
      scrollPosition.current = target;
      const matched = wordsUpTo(target);
      matcher.currentPosition = target;
      matcher.matchedPositions.clear();
      for (const word of matched) matcher.matchedPositions.add(word);
      moveTo(target, matched);
      manualHoldUntil.current = performance.now() + MANUAL_SEEK_HOLD_MS;
      if (currentMode.current === "scroll") setStatusMessage(STATUS.manualScroll);
    },
    [matcher, moveTo],
  );

  const handleAsrMessage = useCallback(
    (raw: unknown) => {
      const message = readAsrMessage(raw);
      if (message === null) return;
      const voice = currentMode.current === "voice";
      switch (message.type) {
        case "devices":
          setDevices(message.devices);
          if (latestDeviceIndex.current === null && message.devices.length > 0) {
            changeDeviceIndex(message.devices[0].index);
          }
          return;
        case "partial":
        case "result": {
          const isResult = message.type === "result";
          setAsrPartial(isResult ? "" : message.text);
          if (!voice || message.text === "") return;
          const result = isResult
            ? matcher.matchWords(tokenizeWords(message.text))
            : matcher.matchPartial(message.text);
          if (result === null) return;
          moveTo(result.wordIndex, [...matcher.matchedPositions]);
          setAdLibbing(result.adLibbing);
          setStatusMessage(
            result.adLibbing
              ? STATUS.adLib
              : isResult && result.skippedAhead
                ? STATUS.backOnScript
                : STATUS.listening,
          );
          return;
        }
        case "level":
          if (message.rms !== null) setInputLevel(message.rms);
          return;
        case "status":
          if (!voice || ASR_STATUS_ALERT_PATTERN.test(message.message)) setStatusMessage(message.message);
          return;
        case "error":
          setStatusMessage(`ASR: ${message.message}`);
          return;
      }
    },
    [matcher, moveTo, changeDeviceIndex],
  );

  const startVoice = useCallback(async () => {
    modeAction.current++;
    changeMode("voice");
    setAdLibbing(false);
    setStatusMessage(STATUS.listening);
    try {
      await asrStart(latestModelPath.current, latestDeviceIndex.current);
    } catch (failure) {
      if (!alive.current) return;
      changeMode("paused");
      setStatusMessage(`Voice start failed: ${failureText(failure)}`);
    }
  }, [changeMode]);

  const stopFollow = useCallback(async () => {
    const action = ++modeAction.current;
    changeMode("paused");
    setAsrPartial("");
    setAdLibbing(false);
    try {
      await asrStop();
    } catch {
      // Stopping is background work: the mode has already changed.
    }
    if (!alive.current || action !== modeAction.current) return;
    setStatusMessage(STATUS.stopped);
  }, [changeMode]);

  const startAutoScroll = useCallback(async () => {
    const action = ++modeAction.current;
    try {
      await asrStop();
    } catch {
      // Stopping is background work: auto scroll starts all the same.
    }
    if (!alive.current || action !== modeAction.current) return;
    setAsrPartial("");
    setAdLibbing(false);
    scrollPosition.current = currentWordIndex.current;
    changeMode("scroll");
    setStatusMessage(autoScrollStatus(latestSettings.current.scrollSpeed));
  }, [changeMode]);

  const resetFollow = useCallback(() => {
    matcher.reset();
    scrollPosition.current = 0;
    moveTo(0, []);
    setAdLibbing(false);
    setAsrPartial("");
    setStatusMessage(currentMode.current === "voice" ? STATUS.listening : STATUS.reset);
  }, [matcher, moveTo]);

  const refreshMicrophones = useCallback(async () => {
    try {
      await asrListDevices();
      setStatusMessage(STATUS.refreshingMics);
    } catch (failure) {
      setStatusMessage(`Mic list failed: ${failureText(failure)}`);
    }
  }, []);

  const refreshMonitors = useCallback(async () => {
    let answer: unknown;
    try {
      answer = await getMonitors();
    } catch (failure) {
      setStatusMessage(`Monitor list failed: ${failureText(failure)}`);
      return;
    }
    const list: readonly MonitorEntry[] = Array.isArray(answer)
      ? answer.filter((entry): entry is MonitorEntry => typeof entry === "object" && entry !== null)
      : NO_MONITORS;
    latestMonitors.current = list;
    setMonitors(list);
    const outcome = refreshOutcome(list, latestSettings.current.monitorIndex);
    if (firstSecondary(list) && outcome.monitorIndex !== latestSettings.current.monitorIndex) {
      updateSettings({ monitorIndex: outcome.monitorIndex });
    }
    setStatusMessage(outcome.status);
  }, [updateSettings]);

  const openPrompter = useCallback(async (fullscreen: boolean) => {
    const { alwaysOnTop, monitorIndex } = latestSettings.current;
    const monitorsAtPress = latestMonitors.current;
    try {
      await openPrompterWindow();
    } catch (failure) {
      setStatusMessage(`Display error: ${failureText(failure)}`);
      return;
    }
    if (!alive.current) return;
    // The newest state, not the one of the press: older ones may have been
    // broadcast since, and this one would overwrite the relay's copy.
    await broadcastSync(latestSyncState.current);
    if (!alive.current) return;
    for (const delay of OPEN_REBROADCAST_MS) {
      const timer = setTimeout(() => {
        openTimers.current.delete(timer);
        void broadcastSync(latestSyncState.current);
      }, delay);
      openTimers.current.add(timer);
    }
    const target = targetIndex(monitorIndex, monitorsAtPress);
    try {
      await setPrompterAlwaysOnTop(alwaysOnTop);
      await placePrompterOnMonitor(target, fullscreen);
    } catch (failure) {
      setStatusMessage(`Display error: ${failureText(failure)}`);
      return;
    }
    setStatusMessage(openedStatus(target, monitorsAtPress, fullscreen));
  }, []);

  const changeSpeed = useCallback(
    (wordsPerMinute: number) => {
      updateSettings({ scrollSpeed: wordsPerMinute });
      if (currentMode.current === "scroll") setStatusMessage(autoScrollStatus(wordsPerMinute));
    },
    [updateSettings],
  );

  const changeAlwaysOnTop = useCallback(
    (alwaysOnTop: boolean) => {
      updateSettings({ alwaysOnTop });
      setPrompterAlwaysOnTop(alwaysOnTop).catch(() => undefined);
    },
    [updateSettings],
  );

  // Subscriptions for the page's life and the start-up sequence. The speech
  // subscription is made once and never renewed: renewing it would drop the
  // messages that arrive in between.
  useEffect(() => {
    alive.current = true;
    const speech = subscribe(
      [() => onAsrEvent(handleAsrMessage), () => onAsrEvent(handleAsrMessage)],
      (failure) => setStatusMessage(`ASR: ${failureText(failure)}`),
    );
    asrSubscription.current = speech;
    const onSeek = (payload: unknown) => {
      const index = readSeekPayload(payload);
      if (Number.isFinite(index)) seekTo(index);
    };
    const seeks = subscribe([
      () => listenEvent("cv-seek", (event) => onSeek(event?.payload)),
      () => listenWithoutTarget("cv-seek", onSeek),
    ]);

    if (!started.current) {
      started.current = true;
      void (async () => {
        await refreshMonitors();
        if (!alive.current) return;
        try {
          const path = await resolveDefaultModelPath();
          if (alive.current && typeof path === "string") changeModelPath(path);
        } catch {
          // Background work: the field stays empty for the operator to fill.
        }
        // The device list is asked for only once its message can be heard.
        await asrSubscription.current?.settled;
        if (!alive.current) return;
        try {
          await asrListDevices();
        } catch {
          // Background work: "Refresh mics" asks again.
        }
      })();
    }

    const timers = openTimers.current;
    return () => {
      alive.current = false;
      speech.stop();
      seeks.stop();
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    };
  }, [handleAsrMessage, seekTo, refreshMonitors, changeModelPath]);

  // The auto-scroll loop: started whenever the mode becomes "scroll" and
  // restarted from the current whole word when the speed changes.
  const scrolling = mode === "scroll";
  const loopSpeed = scrolling ? settings.scrollSpeed : null;
  useEffect(() => {
    if (!scrolling) return;
    let last = performance.now();
    const frame = (time: number) => {
      // A first frame may carry a time from before the loop started.
      const dt = Math.min(AUTO_SCROLL_MAX_STEP_S, Math.max(0, (time - last) / 1000));
      last = Math.max(last, time);
      const count = matcher.getWordCount();
      if (time >= manualHoldUntil.current && count > 0) {
        const speed = Math.max(AUTO_SCROLL_MIN_WPM, latestSettings.current.scrollSpeed);
        const position = Math.min(count - 1, scrollPosition.current + (speed / 60) * dt);
        scrollPosition.current = Math.max(0, position);
        const whole = Math.floor(scrollPosition.current);
        const from = currentWordIndex.current;
        if (whole !== from) {
          for (let word = from; word <= whole; word++) matcher.matchedPositions.add(word);
          matcher.currentPosition = whole;
          moveTo(whole, [...matcher.matchedPositions]);
        }
      }
      scrollFrame.current = requestAnimationFrame(frame);
    };
    if (scrollFrame.current !== null) cancelAnimationFrame(scrollFrame.current);
    scrollPosition.current = currentWordIndex.current;
    scrollFrame.current = requestAnimationFrame(frame);
    return () => {
      if (scrollFrame.current !== null) cancelAnimationFrame(scrollFrame.current);
      scrollFrame.current = null;
    };
  }, [scrolling, loopSpeed, matcher, moveTo]);

  useEffect(() => {
    // Whether the key is a hot key, acting on it if so.
    const hotKey = (event: KeyboardEvent): boolean => {
      if (event.code === "Space") {
        void (currentMode.current === "paused" ? startVoice() : stopFollow());
        return true;
      }
      const { fontSize, scrollSpeed, mirrorHorizontal } = latestSettings.current;
      switch (event.key) {
        case "r":
        case "R":
          resetFollow();
          return true;
        case "m":
        case "M":
          updateSettings({ mirrorHorizontal: !mirrorHorizontal });
          return true;
        case "+":
        case "=":
          updateSettings({ fontSize: Math.min(FONT_SIZE_MAX, fontSize + FONT_SIZE_STEP) });
          return true;
        case "-":
        case "_":
          updateSettings({ fontSize: Math.max(FONT_SIZE_MIN, fontSize - FONT_SIZE_STEP) });
          return true;
        case "ArrowUp":
          seekTo(currentWordIndex.current - 1);
          return true;
        case "ArrowDown":
          seekTo(currentWordIndex.current + 1);
          return true;
        case "PageUp":
          seekTo(currentWordIndex.current - 5);
          return true;
        case "PageDown":
          seekTo(currentWordIndex.current + 5);
          return true;
        case "[":
        case "{":
          updateSettings({ scrollSpeed: Math.max(SPEED_MIN, scrollSpeed - SPEED_STEP) });
          return true;
        case "]":
        case "}":
          updateSettings({ scrollSpeed: Math.min(SPEED_MAX, scrollSpeed + SPEED_STEP) });
          return true;
        case "s":
        case "S":
          void (currentMode.current === "scroll" ? stopFollow() : startAutoScroll());
          return true;
      }
      return false;
    };
    const onKey = (event: KeyboardEvent) => {
      const target = event.target;
      if (target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement) {
        if (event.key === "Escape") target.blur();
        return;
      }
      // A key that acts as a hot key does nothing else: a drop-down list
      // keeps the focus after a pick, and without this the arrows would also
      // change its value and "[" or "r" pick an entry by its first letter.
      // Other keys (Tab, Enter, letters no hot key uses) reach it as before.
      if (hotKey(event)) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [startVoice, stopFollow, startAutoScroll, resetFollow, updateSettings, seekTo]);

  const actions = useMemo<ControlActions>(
    () => ({
      setScript,
      setStatusMessage,
      setDeviceIndex: changeDeviceIndex,
      setModelPath: changeModelPath,
      setShowPreview,
      updateSettings,
      changeSpeed,
      changeAlwaysOnTop,
      seekTo,
      startVoice,
      stopFollow,
      startAutoScroll,
      resetFollow,
      refreshMicrophones,
      refreshMonitors,
      openPrompter,
    }),
    [
      changeDeviceIndex,
      changeModelPath,
      updateSettings,
      changeSpeed,
      changeAlwaysOnTop,
      seekTo,
      startVoice,
      stopFollow,
      startAutoScroll,
      resetFollow,
      refreshMicrophones,
      refreshMonitors,
      openPrompter,
    ],
  );

  return {
    script,
    settings,
    mode,
    statusMessage,
    monitors,
    devices,
    deviceIndex,
    modelPath,
    inputLevel,
    showPreview,
    syncState,
    actions,
  };
}

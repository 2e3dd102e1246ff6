// The page's thin client over the shell's page interface, the object the
// native side injects as `window.__CORVELLA__` before any page code runs.
// Outside the shell the object is missing and every call here fails (except
// the broadcast, which swallows every failure by design).

import { ASR_EVENT, SYNC_EVENT } from "./events";
import { normalizeSyncState, type SyncState } from "./syncState";

/** What a delivered event hands to a handler. */
export interface BridgeEvent<T = unknown> {
  readonly event: string;
  readonly id: number;
  readonly payload: T;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;
export type Unlisten = () => void | Promise<void>;

/** The shell's page interface as the native side injects it. */
export interface CorvellaBridge {
  readonly label: string;
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: EventHandler, target?: unknown): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __CORVELLA__?: CorvellaBridge;
  }
}

/** One display as `get_monitors` reports it. */
export interface MonitorEntry {
  readonly index: number;
  readonly name: string;
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
  readonly isPrimary: boolean;
  readonly scaleFactor: number;
}

/** Events addressed to any window, spelled the way the native registry takes it. */
export const ANY_TARGET = Object.freeze({ kind: "Any" });

export const NOT_IN_SHELL = "Corvella's native side is not available in this window";

function bridge(): CorvellaBridge {
  const shell = typeof window === "undefined" ? undefined : window.__CORVELLA__;
  if (!shell) throw NOT_IN_SHELL;
  return shell;
}

/** The current window's label; throws outside the shell. */
export function currentWindowLabel(): string {
  return bridge().label;
}

/** Invokes a native command; its result or its error text passes through unchanged. */
export async function invokeCommand<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await bridge().invoke(cmd, args)) as T;
}

/** Subscribes to an event for any target. */
export async function listenEvent<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  return bridge().listen(event, handler as EventHandler, ANY_TARGET);
}

/** Emits an event without waiting for it; a failed emission is ignored. */
export function emitEvent(event: string, payload?: unknown): void {
  // Sent at once, so it goes out ahead of any command the caller sends next.
  try {
    Promise.resolve(bridge().emit(event, payload)).catch(() => undefined);
  } catch {
    // Outside the shell: nothing to send.
  }
}

/**
 * Sends the whole state to the native side. A failed broadcast is simply
 * lost: the next change or request broadcasts again, so this never rejects.
 */
export async function broadcastSync(state: SyncState): Promise<void> {
  try {
    await invokeCommand("broadcast_sync", { state });
  } catch {
    // Background work: nothing to show.
  }
}

/**
 * Subscribes to the sync event; each payload is normalised first and only an
 * accepted state reaches the handler. A failed subscription is tried once
 * more with the interface's default target (also any target).
 */
export async function listenSync(handler: (state: SyncState) => void): Promise<Unlisten> {
  const inner: EventHandler = (event) => {
    const state = normalizeSyncState(event?.payload);
    if (state) handler(state);
  };
  try {
    return await bridge().listen(SYNC_EVENT, inner, ANY_TARGET);
  } catch {
    return await bridge().listen(SYNC_EVENT, inner);
  }
}

/** Subscribes to the speech events and hands on each payload's `raw` member as it is. */
export async function onAsrEvent(handler: (raw: unknown) => void): Promise<Unlisten> {
  return bridge().listen(
    ASR_EVENT,
    (event) => {
      const payload = event?.payload;
      handler(typeof payload === "object" && payload !== null ? (payload as { raw?: unknown }).raw : undefined);
    },
    ANY_TARGET,
  );
}

export function getMonitors(): Promise<MonitorEntry[]> {
  return invokeCommand<MonitorEntry[]>("get_monitors");
}

export function openPrompterWindow(): Promise<null> {
  return invokeCommand<null>("open_prompter_window");
}

export function placePrompterOnMonitor(monitorIndex: number | null, fullscreen: boolean): Promise<null> {
  return invokeCommand<null>("place_prompter_on_monitor", { monitorIndex, fullscreen });
}

export function setPrompterAlwaysOnTop(alwaysOnTop: boolean): Promise<null> {
  return invokeCommand<null>("set_prompter_always_on_top", { alwaysOnTop });
}

export function resolveDefaultModelPath(): Promise<string> {
  return invokeCommand<string>("resolve_default_model_path");
}

export function asrStart(modelPath: string, deviceIndex: number | null): Promise<null> {
  return invokeCommand<null>("asr_start", { modelPath, deviceIndex });
}

export function asrStop(): Promise<null> {
  return invokeCommand<null>("asr_stop");
}

export function asrListDevices(): Promise<null> {
  return invokeCommand<null>("asr_list_devices");
}

/** One named group of file-name extensions offered by the open-file dialog. */
export interface DialogFilter {
  readonly name: string;
  readonly extensions: readonly string[];
}

export interface OpenDialogOptions {
  readonly multiple?: boolean;
  readonly filters?: readonly DialogFilter[];
}

/**
 * Shows the shell's open-file dialog: the chosen path, null when the operator
 * cancels, or a list of paths when several may be chosen.
 */
export function openFileDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invokeCommand<string | string[] | null>("plugin:dialog|open", { options });
}

/**
 * Reads a whole file the operator has picked. The shell answers with the
 * bytes themselves; anything else is refused here rather than handed on as if
 * it were the file's content.
 */
export async function readFileBytes(path: string): Promise<Uint8Array> {
  return asBytes(await invokeCommand("plugin:fs|read_file", { path }));
}

export const NOT_BYTES = "The file read did not answer with the file's bytes";

function asBytes(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  throw NOT_BYTES;
}

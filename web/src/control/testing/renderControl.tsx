// Mounts the control window against the fake bridge with answers for every
// command it sends, and reads back what it sent. The prompter display and
// import are replaced (see the vi.mock calls in each test file), so these
// tests see only the control window's own wiring.

import { act, render } from "@testing-library/react";
import { StrictMode } from "react";
import { vi } from "vitest";
import type { MonitorEntry } from "../../sync/bridge";
import type { SyncState } from "../../sync/syncState";
import { installFakeBridge, type FakeBridge } from "../../sync/testing/fakeBridge";
import ControlWindow from "../ControlWindow";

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

/** Lets every settled promise run on, and React render what they set. */
export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 30; i++) await Promise.resolve();
  });
}

export function useFakeClock(): void {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance", "Date"],
  });
}

/** Advances the fake clock (timers and animation frames) and renders the result. */
export async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

export interface Mounted {
  bridge: FakeBridge;
  /** The commands sent, in order, without their arguments. */
  commands(): string[];
  broadcasts(): SyncState[];
  latest(): SyncState;
  /** Delivers a sidecar message as the speech bridge wraps it. */
  speak(raw: unknown): Promise<void>;
  deliver(event: string, payload: unknown): Promise<void>;
  unmount(): void;
}

export async function mountControl(
  answers: Record<string, unknown> = {},
  options: { strict?: boolean; before?: (bridge: FakeBridge) => void } = {},
): Promise<Mounted> {
  const bridge = installFakeBridge("main");
  const defaults: Record<string, unknown> = {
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
  for (const [command, answer] of Object.entries({ ...defaults, ...answers })) bridge.answers.set(command, answer);
  options.before?.(bridge);
  const tree = options.strict === false ? <ControlWindow /> : (
    <StrictMode>
      <ControlWindow />
    </StrictMode>
  );
  const view = render(tree);
  await settle();

  const broadcasts = () =>
    bridge.invoke.mock.calls
      .filter(([command]) => command === "broadcast_sync")
      .map(([, args]) => (args as { state: SyncState }).state);
  return {
    bridge,
    commands: () => bridge.invoke.mock.calls.map(([command]) => command),
    broadcasts,
    latest: () => broadcasts()[broadcasts().length - 1],
    async speak(raw) {
      await act(async () => bridge.deliver("asr-event", { raw }));
      await settle();
    },
    async deliver(event, payload) {
      await act(async () => bridge.deliver(event, payload));
      await settle();
    },
    unmount: () => view.unmount(),
  };
}

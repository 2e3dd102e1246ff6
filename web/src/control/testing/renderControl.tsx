// Mounts the control window against the fake bridge with answers for every
// command it sends, reads back what it sent, and works its controls as the
// operator does. The prompter display and import are replaced by the doubles
// beside this file (see the vi.mock calls in each test file), so these tests
// see only the control window's own wiring.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { vi } from "vitest";
import type { SyncState } from "../../sync/syncState";
import { installFakeBridge, type FakeBridge } from "../../sync/testing/fakeBridge";
import ControlWindow from "../ControlWindow";
import { COMMAND_ANSWERS } from "./commands";
import { ASR_EVENT } from "../../sync/events";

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
  for (const [command, answer] of Object.entries({ ...COMMAND_ANSWERS, ...answers })) bridge.answers.set(command, answer);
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
      await act(async () => bridge.deliver(ASR_EVENT, { raw }));
      await settle();
    },
    async deliver(event, payload) {
      await act(async () => bridge.deliver(event, payload));
      await settle();
    },
    unmount: () => view.unmount(),
  };
}

export function button(name: string): HTMLButtonElement {
  return screen.getByRole("button", { name }) as HTMLButtonElement;
}

export async function click(name: string): Promise<void> {
  await act(async () => fireEvent.click(button(name)));
  await settle();
}

export async function change(element: Element, value: string | number): Promise<void> {
  await act(async () => fireEvent.change(element, { target: { value } }));
  await settle();
}

export async function toggle(label: string): Promise<void> {
  await act(async () => fireEvent.click(screen.getByLabelText(label)));
  await settle();
}

/** Presses a key on the target; answers whether its default action was left alone. */
export async function key(init: KeyboardEventInit, target: Element = document.body): Promise<boolean> {
  let allowed = true;
  await act(async () => {
    allowed = fireEvent.keyDown(target, init);
  });
  await settle();
  return allowed;
}

export function statusLine(): string {
  return document.querySelector(".panel .status:not(.warn)")!.textContent!;
}

export function editor(): HTMLTextAreaElement {
  return document.querySelector("textarea")!;
}

export function deviceList(): HTMLSelectElement {
  return screen.getByLabelText("Device") as HTMLSelectElement;
}

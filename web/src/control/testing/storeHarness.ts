// A control store against the fake bridge, without rendering: the rules are
// checked on the store itself, and what it sent is read back from the bridge.

import type { SyncState } from "../../sync/syncState";
import { installFakeBridge, type FakeBridge } from "../../sync/testing/fakeBridge";
import { ControlStore } from "../controlStore";
import { COMMAND_ANSWERS } from "./commands";

export interface StoreUnderTest {
  store: ControlStore;
  bridge: FakeBridge;
  /** The commands sent, in order, without their arguments. */
  commands(): string[];
  /** The arguments of the latest call of one command. */
  lastArgs(command: string): unknown;
  broadcasts(): SyncState[];
  latest(): SyncState;
}

/** Lets every settled promise and queued broadcast run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 30; i++) await Promise.resolve();
}

/** A shown store (its first record sent and its script handed over), with `script` when given. */
export async function shownStore(answers: Record<string, unknown> = {}, script?: string): Promise<StoreUnderTest> {
  const bridge = installFakeBridge("main");
  for (const [command, answer] of Object.entries({ ...COMMAND_ANSWERS, ...answers })) bridge.answers.set(command, answer);
  const store = new ControlStore();
  store.attach();
  await flush();
  if (script !== undefined) {
    store.setScript(script);
    await flush();
  }
  const calls = () => bridge.invoke.mock.calls;
  const broadcasts = () =>
    calls()
      .filter(([command]) => command === "broadcast_sync")
      .map(([, args]) => (args as { state: SyncState }).state);
  return {
    store,
    bridge,
    commands: () => calls().map(([command]) => command),
    lastArgs: (command) => calls().filter(([name]) => name === command).pop()?.[1],
    broadcasts,
    latest: () => broadcasts()[broadcasts().length - 1],
  };
}

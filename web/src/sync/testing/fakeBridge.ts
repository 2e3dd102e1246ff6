// An in-memory stand-in for the object the shell injects as
// `window.__CORVELLA__`: it records every call, answers commands through a
// table the test fills, and delivers events to the subscribed handlers.

import { vi } from "vitest";
import type { CorvellaBridge, EventHandler } from "../bridge";

export interface FakeBridge extends CorvellaBridge {
  readonly invoke: ReturnType<typeof vi.fn<CorvellaBridge["invoke"]>>;
  readonly listen: ReturnType<typeof vi.fn<CorvellaBridge["listen"]>>;
  readonly emit: ReturnType<typeof vi.fn<CorvellaBridge["emit"]>>;
  /** Answers for commands: a value fulfils, a function is called with the arguments. */
  readonly answers: Map<string, unknown>;
  /** Failures for the next subscriptions to an event, one per attempt. */
  readonly listenFailures: Map<string, unknown[]>;
  readonly unlistened: number[];
  /** Calls every handler subscribed to the event, as the native side's delivery does. */
  deliver(event: string, payload: unknown): void;
  handlerCount(event: string): number;
  /**
   * Answers whole-file reads from these files, each read with a fresh copy of
   * the bytes as the shell sends; any other path is refused with a text.
   */
  serveFiles(files: Record<string, Uint8Array>): void;
}

export const fakeReadRefusal = (path: string): string => `path not allowed: ${path}`;

export function installFakeBridge(label = "main"): FakeBridge {
  const handlers = new Map<number, { event: string; handler: EventHandler }>();
  const answers = new Map<string, unknown>();
  const listenFailures = new Map<string, unknown[]>();
  const unlistened: number[] = [];
  let nextId = 1;

  const fake: FakeBridge = {
    label,
    answers,
    listenFailures,
    unlistened,
    invoke: vi.fn<CorvellaBridge["invoke"]>(async (cmd, args) => {
      if (!answers.has(cmd)) throw `Command ${cmd} not found`;
      const answer = answers.get(cmd);
      return typeof answer === "function" ? answer(args) : answer;
    }),
    listen: vi.fn<CorvellaBridge["listen"]>(async (event, handler) => {
      const failure = listenFailures.get(event)?.shift();
      if (failure !== undefined) throw failure;
      const id = nextId++;
      handlers.set(id, { event, handler });
      return () => {
        handlers.delete(id);
        unlistened.push(id);
      };
    }),
    emit: vi.fn<CorvellaBridge["emit"]>(async () => null),
    deliver(event, payload) {
      for (const [id, entry] of [...handlers]) {
        if (entry.event === event) entry.handler({ event, id, payload });
      }
    },
    handlerCount(event) {
      return [...handlers.values()].filter((entry) => entry.event === event).length;
    },
    serveFiles(files) {
      answers.set("plugin:fs|read_file", (args: { path: string }) => {
        if (!Object.hasOwn(files, args.path)) return Promise.reject(fakeReadRefusal(args.path));
        return files[args.path].slice();
      });
    },
  };
  window.__CORVELLA__ = fake;
  return fake;
}

export function removeFakeBridge(): void {
  delete window.__CORVELLA__;
}

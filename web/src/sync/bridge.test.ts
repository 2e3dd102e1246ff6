import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ANY_TARGET,
  asrListDevices,
  asrStart,
  asrStop,
  broadcastSync,
  currentWindowLabel,
  DEFAULT_SETTINGS,
  emitEvent,
  getMonitors,
  INITIAL_PROMPTER_STATE,
  invokeCommand,
  listenSync,
  normalizeSyncState,
  onAsrEvent,
  openPrompterWindow,
  placePrompterOnMonitor,
  resolveDefaultModelPath,
  setPrompterAlwaysOnTop,
} from "./index";
import { installFakeBridge, removeFakeBridge } from "./testing/fakeBridge";
import { ASR_EVENT, SEEK_EVENT, SYNC_EVENT, SYNC_REQUEST_EVENT } from "./events";

afterEach(removeFakeBridge);

const ARGUMENT_ERROR = "invalid args `monitorIndex` for command `place_prompter_on_monitor`: invalid type: null";

describe("broadcastSync", () => {
  it("sends the whole state as `state` and fulfils once answered", async () => {
    const bridge = installFakeBridge();
    bridge.answers.set("broadcast_sync", null);
    await expect(broadcastSync(INITIAL_PROMPTER_STATE)).resolves.toBeUndefined();
    expect(bridge.invoke).toHaveBeenCalledWith("broadcast_sync", { state: INITIAL_PROMPTER_STATE });
  });

  it("fulfils when the native side rejects, without a retry", async () => {
    const bridge = installFakeBridge();
    bridge.answers.set("broadcast_sync", () => Promise.reject("state lost"));
    await expect(broadcastSync(INITIAL_PROMPTER_STATE)).resolves.toBeUndefined();
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
  });

  it("fulfils outside the shell", async () => {
    await expect(broadcastSync(INITIAL_PROMPTER_STATE)).resolves.toBeUndefined();
  });
});

describe("listenSync", () => {
  const state = { script: "Read this.", wordIndex: 1, mode: "voice" };

  it("subscribes for any target and hands on normalised states, one call per delivery", async () => {
    const bridge = installFakeBridge("prompter");
    const handler = vi.fn();
    const stop = await listenSync(handler);
    expect(bridge.listen).toHaveBeenCalledWith(SYNC_EVENT, expect.any(Function), ANY_TARGET);

    // Emitted to every window, then once more to the prompter window alone.
    bridge.deliver(SYNC_EVENT, state);
    bridge.deliver(SYNC_EVENT, state);
    expect(handler).toHaveBeenCalledTimes(2);
    expect(handler.mock.calls[0][0]).toMatchObject({ script: "Read this.", wordIndex: 1, mode: "voice", statusMessage: "" });
    expect(handler.mock.calls[0][0]).toEqual(normalizeSyncState(state));
    expect(handler.mock.calls[1][0]).toEqual(handler.mock.calls[0][0]);

    await stop();
    bridge.deliver(SYNC_EVENT, state);
    expect(handler).toHaveBeenCalledTimes(2);
    expect(bridge.handlerCount(SYNC_EVENT)).toBe(0);
  });

  // What the handler sees: the payload normalised, or no call at all.
  it.each<[string, unknown, Record<string, unknown> | null]>([
    ["a null payload", null, null],
    ["a state with a blank script", { script: " \n\t" }, null],
    ["a text payload", "Read this.", null],
    ["a wrapped state", { state }, { script: "Read this.", wordIndex: 1, mode: "voice", matchedIndexes: [] }],
    ["a state of another shape, repaired", { script: "Hi", wordIndex: "x", junk: 1 }, { script: "Hi", wordIndex: 0, mode: "paused" }],
  ])("%s", async (_name, payload, seen) => {
    const bridge = installFakeBridge();
    const handler = vi.fn();
    await listenSync(handler);
    bridge.deliver(SYNC_EVENT, payload);
    expect(handler).toHaveBeenCalledTimes(seen ? 1 : 0);
    if (seen) {
      const received = handler.mock.calls[0][0];
      expect(received).toMatchObject(seen);
      expect(received).not.toHaveProperty("junk");
      expect(received.settings).toEqual(DEFAULT_SETTINGS);
    }
  });

  it("tries a failed subscription once more with the default target", async () => {
    const bridge = installFakeBridge();
    bridge.listenFailures.set(SYNC_EVENT, ["not yet"]);
    const handler = vi.fn();
    await listenSync(handler);
    expect(bridge.listen).toHaveBeenCalledTimes(2);
    expect(bridge.listen.mock.calls[1][2]).toBeUndefined();
    bridge.deliver(SYNC_EVENT, state);
    expect(handler).toHaveBeenCalledWith(normalizeSyncState(state));
  });

  it("rejects with the second failure when both subscriptions fail", async () => {
    const bridge = installFakeBridge();
    bridge.listenFailures.set(SYNC_EVENT, ["first", "second", "third"]);
    await expect(listenSync(vi.fn())).rejects.toBe("second");
    expect(bridge.listen).toHaveBeenCalledTimes(2);
  });

  it("rejects outside the shell", async () => {
    await expect(listenSync(vi.fn())).rejects.toBeDefined();
  });
});

describe("onAsrEvent", () => {
  it("hands on each payload's raw member as it is", async () => {
    const bridge = installFakeBridge();
    const handler = vi.fn();
    await onAsrEvent(handler);
    expect(bridge.listen).toHaveBeenCalledWith(ASR_EVENT, expect.any(Function), ANY_TARGET);
    const message = { type: "partial", text: "hello", extra: [1] };
    bridge.deliver(ASR_EVENT, { raw: message });
    bridge.deliver(ASR_EVENT, { raw: null });
    bridge.deliver(ASR_EVENT, { raw: 42 });
    expect(handler.mock.calls).toEqual([[message], [null], [42]]);
    expect(handler.mock.calls[0][0]).toBe(message);
  });

  it("does not trip over a payload that is not an object", async () => {
    const bridge = installFakeBridge();
    const handler = vi.fn();
    await onAsrEvent(handler);
    bridge.deliver(ASR_EVENT, null);
    expect(handler).toHaveBeenCalledWith(undefined);
  });

  it("rejects a failed subscription without a retry", async () => {
    const bridge = installFakeBridge();
    bridge.listenFailures.set(ASR_EVENT, ["denied"]);
    await expect(onAsrEvent(vi.fn())).rejects.toBe("denied");
    expect(bridge.listen).toHaveBeenCalledTimes(1);
  });
});

describe("command wrappers", () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["getMonitors", () => getMonitors(), "get_monitors", {}],
    ["openPrompterWindow", () => openPrompterWindow(), "open_prompter_window", {}],
    ["placePrompterOnMonitor", () => placePrompterOnMonitor(1, true), "place_prompter_on_monitor", { monitorIndex: 1, fullscreen: true }],
    ["setPrompterAlwaysOnTop", () => setPrompterAlwaysOnTop(false), "set_prompter_always_on_top", { alwaysOnTop: false }],
    ["resolveDefaultModelPath", () => resolveDefaultModelPath(), "resolve_default_model_path", {}],
    ["asrStart", () => asrStart("/models/small", null), "asr_start", { modelPath: "/models/small", deviceIndex: null }],
    ["asrStop", () => asrStop(), "asr_stop", {}],
    ["asrListDevices", () => asrListDevices(), "asr_list_devices", {}],
  ])("%s invokes %s and passes its result and its rejection on unchanged", async (_name, call, command, args) => {
    const bridge = installFakeBridge();
    const result = { answer: command };
    bridge.answers.set(command, result);
    await expect(call()).resolves.toBe(result);
    expect(bridge.invoke).toHaveBeenLastCalledWith(command, args);

    bridge.answers.set(command, () => Promise.reject(`${command} failed`));
    await expect(call()).rejects.toBe(`${command} failed`);

    removeFakeBridge();
    await expect(call()).rejects.toBeDefined();
  });

  it("placePrompterOnMonitor with a null index rejects with the shell's argument error", async () => {
    const bridge = installFakeBridge();
    const placed = vi.fn();
    bridge.answers.set("place_prompter_on_monitor", (args: { monitorIndex: unknown }) => {
      if (args.monitorIndex === null) return Promise.reject(ARGUMENT_ERROR);
      placed();
      return null;
    });
    await expect(placePrompterOnMonitor(null, false)).rejects.toBe(ARGUMENT_ERROR);
    expect(placed).not.toHaveBeenCalled();
  });
});

describe("the page interface", () => {
  it("reads the label, and throws for it outside the shell", () => {
    installFakeBridge("prompter");
    expect(currentWindowLabel()).toBe("prompter");
    removeFakeBridge();
    expect(() => currentWindowLabel()).toThrow();
  });

  it("rejects every invocation outside the shell", async () => {
    await expect(invokeCommand("get_sync_state")).rejects.toBeDefined();
  });

  it("emits without waiting and ignores a failure", async () => {
    const bridge = installFakeBridge();
    bridge.emit.mockRejectedValueOnce("gone");
    expect(emitEvent(SYNC_REQUEST_EVENT, null)).toBeUndefined();
    // Sent before the caller's next command.
    expect(bridge.emit).toHaveBeenCalledWith(SYNC_REQUEST_EVENT, null);
    await Promise.resolve();
    removeFakeBridge();
    expect(() => emitEvent(SEEK_EVENT, { wordIndex: 3 })).not.toThrow();
  });
});

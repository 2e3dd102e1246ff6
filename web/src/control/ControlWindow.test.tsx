// The control window as rendered: its start, its subscriptions and what its
// panels show and send. The rules behind them (messages, seeks, keys, modes,
// placement) are checked on the store in controlStore.test.ts.

import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS, WELCOME_SCRIPT, type SyncState } from "../sync/syncState";
import { removeFakeBridge } from "../sync/testing/fakeBridge";
import { BOUNDS } from "./controlRules";
import { FIRST_RECORD, LAPTOP, RECORD_KEYS } from "./testing/commands";
import { preview } from "./testing/previewDouble";
import {
  advance,
  button,
  change,
  click,
  deviceList,
  editor,
  key,
  mountControl,
  settle,
  statusLine,
  toggle,
  useFakeClock,
} from "./testing/renderControl";
import { ASR_EVENT, SEEK_EVENT, SYNC_REQUEST_EVENT } from "../sync/events";

vi.mock("../prompter/PrompterView", () => import("./testing/previewDouble"));
vi.mock("../import/scriptImport", () => import("./testing/importDouble"));

beforeEach(() => {
  useFakeClock();
  preview.props = null;
});

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
});

/** The arguments of the latest call of one command. */
function lastArgs(control: { bridge: { invoke: { mock: { calls: unknown[][] } } } }, command: string): unknown {
  const calls = control.bridge.invoke.mock.calls.filter(([name]) => name === command);
  return calls[calls.length - 1]?.[1];
}

describe("state and broadcast", () => {
  it.each([true, false])("starts in order, with nothing doubled (strict mode %s)", async (strict) => {
    const control = await mountControl({}, { strict });
    expect(control.commands()[0]).toBe("broadcast_sync");
    expect(control.commands().filter((command) => command !== "broadcast_sync")).toEqual([
      "get_monitors",
      "resolve_default_model_path",
      "asr_list_devices",
    ]);
    for (const event of [SYNC_REQUEST_EVENT, SEEK_EVENT, ASR_EVENT]) expect(control.bridge.handlerCount(event)).toBe(1);
    // The first render's record, then the hand-over's fresh match list, then the display refresh.
    const [first, second, third] = control.broadcasts();
    expect(control.broadcasts()).toHaveLength(3);
    expect(Object.keys(first)).toEqual(RECORD_KEYS);
    expect(first).toEqual(FIRST_RECORD);
    expect(second).toEqual(first);
    expect(second.matchedIndexes).not.toBe(first.matchedIndexes);
    expect(third.statusMessage).toBe("Displays: 2 found \u00b7 prompter target 1920\u00d71080");
    expect(third.settings).toEqual({ ...DEFAULT_SETTINGS, monitorIndex: 1 });
    expect((screen.getByLabelText("Vosk model path") as HTMLInputElement).value).toBe(
      "/opt/corvella/models/vosk-model-small-en-us-0.15",
    );
  });

  it.each<[string, () => void, (record: SyncState) => unknown, unknown[]]>([
    [
      "the font-size slider",
      () => fireEvent.change(screen.getByLabelText(/^Font size/), { target: { value: "60" } }),
      (record) => record.settings.fontSize,
      [60],
    ],
    [
      "the theme list",
      () => fireEvent.change(screen.getByLabelText("Theme"), { target: { value: "light" } }),
      (record) => record.settings.theme,
      ["light"],
    ],
    [
      "the Mirror vertical box",
      () => fireEvent.click(screen.getByLabelText("Mirror vertical")),
      (record) => record.settings.mirrorVertical,
      [true],
    ],
    // The edit, then the script's hand-over to the matcher.
    [
      "the editor",
      () => fireEvent.change(editor(), { target: { value: "one two three" } }),
      (record) => record.script,
      ["one two three", "one two three"],
    ],
  ])("sends a change made through %s once, after its event", async (_, operate, read, expected) => {
    const control = await mountControl();
    const before = control.broadcasts().length;
    let sentByTheEvent = -1;
    await act(async () => {
      operate();
      sentByTheEvent = control.broadcasts().length - before;
    });
    await settle();
    expect(sentByTheEvent).toBe(0);
    expect(control.broadcasts().slice(before).map(read)).toEqual(expected);
  });

  // A control's change is on the page by the time its record goes out; a hot
  // key's record goes out before React renders the change.
  it.each<[string, () => Promise<unknown>, number, string]>([
    ["the font-size slider", () => change(screen.getByLabelText(/^Font size/), "60"), 60, "Font size (60px)"],
    ["the font-size hot key", () => key({ key: "+" }), 52, "Font size (48px)"],
  ])("shows a change made through %s as its record goes out", async (_, operate, size, shown) => {
    const shownAtSend: string[] = [];
    await mountControl({
      broadcast_sync: ({ state }: { state: SyncState }) => {
        const slider = screen.queryByLabelText(/^Font size/);
        shownAtSend.push(`${state.settings.fontSize}: ${slider?.parentElement?.firstChild?.textContent}`);
        return null;
      },
    });
    await operate();
    expect(shownAtSend.filter((entry) => entry.startsWith(`${size}:`))).toEqual([`${size}: ${shown}`]);
  });

  it("asks for the devices only once the speech subscription is in place", async () => {
    const order: string[] = [];
    await mountControl(
      {
        asr_list_devices: () => {
          order.push("asr_list_devices");
          return null;
        },
      },
      {
        before: (bridge) => {
          const listen = bridge.listen.getMockImplementation()!;
          bridge.listen.mockImplementation(async (event, handler, target) => {
            const unlisten = await listen(event, handler, target);
            if (event === ASR_EVENT) order.push(ASR_EVENT);
            return unlisten;
          });
        },
      },
    );
    expect(order.slice(-2)).toEqual([ASR_EVENT, "asr_list_devices"]);
  });

  it("puts the welcome text back with Sample after another text", async () => {
    const control = await mountControl();
    await change(editor(), "other words here");
    await act(async () => preview.props!.onManualSeek!(2));
    await click("Sample");
    expect(control.latest()).toMatchObject({ script: WELCOME_SCRIPT, wordIndex: 0, matchedIndexes: [] });
    expect(editor().value).toBe(WELCOME_SCRIPT);
  });

  it("answers every sync request, whatever its payload, with one broadcast of the latest state", async () => {
    const control = await mountControl();
    await control.speak({ type: "status", message: "model loaded" });
    for (const payload of [null, 5, { please: true }]) {
      const before = control.broadcasts().length;
      await control.deliver(SYNC_REQUEST_EVENT, payload);
      expect(control.broadcasts().length).toBe(before + 1);
      expect(control.latest().statusMessage).toBe("model loaded");
    }
  });

  it("subscribes without a target when the targeted subscription is refused", async () => {
    const control = await mountControl({}, {
      strict: false,
      before: (bridge) => {
        bridge.listenFailures.set(SYNC_REQUEST_EVENT, ["refused"]);
        bridge.listenFailures.set(SEEK_EVENT, ["refused"]);
      },
    });
    const calls = control.bridge.listen.mock.calls.filter(([event]) => event === SYNC_REQUEST_EVENT);
    expect(calls.map((call) => call.length >= 3 && call[2] !== undefined)).toContain(false);
    const before = control.broadcasts().length;
    await control.deliver(SYNC_REQUEST_EVENT, null);
    expect(control.broadcasts().length).toBe(before + 1);
    await control.deliver(SEEK_EVENT, { wordIndex: 3 });
    expect(control.latest().wordIndex).toBe(3);
  });
});

describe("speech messages", () => {
  it("shows the sidecar's messages in the status line", async () => {
    const control = await mountControl();
    await control.speak({ type: "error", message: "Bad ASR JSON: x" });
    expect(statusLine()).toBe("ASR: Bad ASR JSON: x");
    await click("Voice Follow");
    await control.speak({ type: "partial", text: "welcome to corvella" });
    expect(control.latest()).toMatchObject({ wordIndex: 2, statusMessage: "Listening\u2026" });
    expect(statusLine()).toBe("Listening\u2026");
  });

  it("lists the devices, shows the chosen one and starts with the operator's choice", async () => {
    const control = await mountControl();
    await control.speak({ type: "devices", devices: [{ index: 3, name: "USB Mic" }, { index: 5, name: "Webcam" }] });
    expect(deviceList().value).toBe("3");
    expect([...deviceList().options].map((option) => option.textContent)).toEqual([
      "Default",
      "[3] USB Mic",
      "[5] Webcam",
    ]);
    await change(deviceList(), "5");
    await click("Voice Follow");
    expect(lastArgs(control, "asr_start")).toEqual({
      modelPath: "/opt/corvella/models/vosk-model-small-en-us-0.15",
      deviceIndex: 5,
    });
    await change(deviceList(), "");
    expect(deviceList().value).toBe("");
    await control.speak({ type: "devices", devices: [] });
    expect(deviceList().options).toHaveLength(1);
  });

  it("keeps the valid entries of a malformed device list", async () => {
    const control = await mountControl();
    await control.speak({ type: "devices", devices: [{ index: "1", name: "A" }, { index: 2, name: "B" }, 7] });
    expect([...deviceList().options].map((option) => option.textContent)).toEqual(["Default", "[2] B"]);
    expect(deviceList().value).toBe("2");
  });

  it("moves the meter with levels and keeps it for levels that are no number", async () => {
    const control = await mountControl();
    const fill = () => (document.querySelector(".meter-fill") as HTMLElement).style.width;
    expect(fill()).toBe("0%");
    await control.speak({ type: "level", rms: 0.25 });
    expect(fill()).toBe("45%");
    await control.speak({ type: "level", rms: "noise" });
    expect(fill()).toBe("45%");
    await control.speak({ type: "level", rms: 0.6 });
    expect(fill()).toBe("100%");
    await control.speak({ type: "level" });
    expect(fill()).toBe("0%");
  });

  it("keeps one speech subscription whatever the device choice, so no message is lost or doubled", async () => {
    const control = await mountControl();
    const subscriptions = control.bridge.listen.mock.calls.filter(([event]) => event === ASR_EVENT).length;
    await control.speak({ type: "devices", devices: [{ index: 0, name: "A" }, { index: 1, name: "B" }] });
    await change(deviceList(), "1");
    await change(deviceList(), "");
    expect(control.bridge.listen.mock.calls.filter(([event]) => event === ASR_EVENT).length).toBe(subscriptions);
    expect(control.bridge.handlerCount(ASR_EVENT)).toBe(1);
    // A message right after a choice is handled, once.
    await click("Voice Follow");
    await change(deviceList(), "0");
    await control.speak({ type: "partial", text: "welcome to corvella this" });
    expect(control.latest().wordIndex).toBe(3);
  });

  it("tries a refused speech subscription once more, then shows why", async () => {
    const once = await mountControl({}, { before: (bridge) => bridge.listenFailures.set(ASR_EVENT, ["busy"]) });
    expect(once.bridge.handlerCount(ASR_EVENT)).toBe(1);
    expect(statusLine()).not.toContain("ASR:");
    cleanup();
    removeFakeBridge();
    const twice = await mountControl({}, {
      strict: false,
      before: (bridge) => bridge.listenFailures.set(ASR_EVENT, ["busy", "listen refused"]),
    });
    expect(twice.bridge.handlerCount(ASR_EVENT)).toBe(0);
    expect(statusLine()).toBe("ASR: listen refused");
  });
});

describe("operator actions", () => {
  it("starts each action from its button", async () => {
    const control = await mountControl();
    await act(async () => preview.props!.onManualSeek!(9));
    await click("Voice Follow");
    expect(control.latest().mode).toBe("voice");
    await click("Auto Scroll");
    expect(control.latest().mode).toBe("scroll");
    await click("Pause");
    expect(control.latest()).toMatchObject({ mode: "paused", statusMessage: "Stopped", wordIndex: 9 });
    await click("Reset");
    expect(control.latest()).toMatchObject({ wordIndex: 0, statusMessage: "Reset" });
    control.bridge.answers.set("asr_list_devices", () => Promise.reject("Broken pipe (os error 32)"));
    await click("Refresh mics");
    expect(statusLine()).toBe("Mic list failed: Broken pipe (os error 32)");
  });
});

describe("display placement", () => {
  it("shows the displays and picks the first secondary one", async () => {
    await mountControl();
    const list = screen.getByLabelText("Monitor") as HTMLSelectElement;
    expect([...list.options].map((option) => [option.value, option.textContent])).toEqual([
      ["0", "eDP-1 (laptop) \u2014 1366\u00d7768"],
      ["1", "HDMI-1 (prompter) \u2014 1920\u00d71080"],
    ]);
    expect(list.value).toBe("1");
    expect(document.querySelector(".status.warn")).toBeNull();
  });

  it("warns with one display, keeps the index null and opens on display 0", async () => {
    const control = await mountControl({ get_monitors: [LAPTOP] });
    expect(document.querySelector(".status.warn")!.textContent).toBe(
      "Only one display detected. In Windows, set Project to Extend (Win+P) so the Orvane appears as a second screen, then click Refresh displays.",
    );
    expect(document.querySelector(".status.warn strong")!.textContent).toBe("Extend");
    expect(statusLine()).toBe("Only laptop display found \u2014 use Win+P \u2192 Extend");
    expect(control.latest().settings.monitorIndex).toBeNull();
    await click("Open Prompter");
    expect(control.bridge.invoke).toHaveBeenCalledWith("place_prompter_on_monitor", { monitorIndex: 0, fullscreen: false });
    expect(statusLine()).toBe("Prompter on eDP-1 (1366\u00d7768)");
  });

  it("keeps the operator's choice of the primary display across refreshes", async () => {
    const control = await mountControl();
    await change(screen.getByLabelText("Monitor"), "0");
    await click("Refresh displays");
    expect(control.latest().settings.monitorIndex).toBe(0);
    expect(statusLine()).toBe("Displays: 2 found \u00b7 prompter target 1366\u00d7768");
    await click("Fullscreen to Prompter");
    expect(control.bridge.invoke).toHaveBeenCalledWith("place_prompter_on_monitor", { monitorIndex: 0, fullscreen: true });
  });

  it("clears the delayed rebroadcasts when the window goes", async () => {
    const control = await mountControl();
    await click("Open Prompter");
    const count = control.broadcasts().length;
    control.unmount();
    await advance(2000);
    expect(control.broadcasts().length).toBe(count);
  });

  it("sends the always-on-top box at once and ignores its failure", async () => {
    const control = await mountControl({ set_prompter_always_on_top: () => Promise.reject("no prompter") });
    const status = statusLine();
    await toggle("Always on top");
    expect(lastArgs(control, "set_prompter_always_on_top")).toEqual({ alwaysOnTop: false });
    expect(control.latest().settings.alwaysOnTop).toBe(false);
    expect(statusLine()).toBe(status);
  });
});

describe("panels", () => {
  it("shows the defaults at start", async () => {
    await mountControl({}, { before: (bridge) => bridge.answers.set("get_monitors", () => new Promise(() => undefined)) });
    expect(statusLine()).toBe("Ready");
    const labels = [...document.querySelectorAll("label")].map((label) => label.firstChild?.textContent);
    expect(labels).toEqual(
      expect.arrayContaining([
        "Auto-scroll speed \u00b7 100 wpm",
        "Font size (48px)",
        "Text width (72%)",
        "Focus line (38%)",
        "Theme",
      ]),
    );
    expect((screen.getByLabelText("Theme") as HTMLSelectElement).selectedOptions[0].textContent).toBe("Dark");
    expect((screen.getByLabelText(/^Mirror horizontal/) as HTMLInputElement).checked).toBe(false);
    expect((screen.getByLabelText("Mirror vertical") as HTMLInputElement).checked).toBe(false);
    expect((screen.getByLabelText("Always on top") as HTMLInputElement).checked).toBe(true);
    expect((screen.getByLabelText("Show preview") as HTMLInputElement).checked).toBe(true);
    expect(deviceList().selectedOptions[0].textContent).toBe("Default");
    expect(editor().placeholder).toBe("Paste or import your script\u2026");
    expect(document.querySelector(".status.warn")).not.toBeNull();
  });

  it("lays the panels out in order", async () => {
    await mountControl();
    expect([...document.querySelectorAll("aside.sidebar > section.panel > h2")].map((h) => h.textContent)).toEqual([
      "Playback",
      "Microphone",
      "Output display (Orvane)",
      "Look",
      "Hotkeys",
    ]);
    expect(document.querySelector(".brand p")!.textContent).toBe("Voice-follow teleprompter for Windows");
    expect([...document.querySelectorAll(".hotkeys li")].map((item) => item.textContent)).toEqual([
      "Space voice start/stop",
      "S auto scroll",
      "[/] scroll speed",
      "R reset",
      "M mirror",
      "+/- font size",
      "\u2191/\u2193 nudge \u00b7 PgUp/PgDn jump",
      "Wheel / rail drag = manual scroll",
    ]);
    expect([...document.querySelectorAll(".hotkeys kbd")].map((key) => key.textContent)).toEqual([
      "Space", "S", "[", "]", "R", "M", "+/-", "\u2191/\u2193", "PgUp/PgDn",
    ]);
    expect([...document.querySelectorAll("main.main-pane > section")].map((s) => s.className)).toEqual([
      "editor-panel",
      "preview-panel",
    ]);
    expect(screen.getByText("Drop .txt, .md, .docx, or .pdf here").className).toBe("hint");
    expect(preview.props).toMatchObject({ applyMirror: false });
    expect(preview.props!.snapScroll).toBeUndefined();
  });

  it.each<[string, boolean, boolean, string]>([
    ["paused", false, false, "Wheel or drag the preview/prompter rail anytime to scrub the script."],
    ["Voice Follow", true, false, "Mic stays on. Ad-libs freeze the scroll; reading the script resumes it."],
    ["Auto Scroll", false, true, "Wheel, drag the white rail, or \u2191/\u2193 to scrub \u2014 auto-scroll resumes after you stop."],
  ])("in %s the mode buttons and the hint follow the mode", async (mode, voiceDisabled, scrollDisabled, hint) => {
    await mountControl();
    if (mode !== "paused") await click(mode);
    expect(button("Voice Follow").disabled).toBe(voiceDisabled);
    expect(button("Auto Scroll").disabled).toBe(scrollDisabled);
    expect([...document.querySelectorAll("button")].filter((b) => b.disabled)).toHaveLength(
      Number(voiceDisabled) + Number(scrollDisabled),
    );
    expect(document.querySelectorAll(".panel p.hint")).toHaveLength(1);
    expect(document.querySelector(".panel p.hint")!.textContent).toBe(hint);
  });

  it("shows a new speed in the status line only while scrolling", async () => {
    const control = await mountControl();
    const slider = screen.getByLabelText(/^Auto-scroll speed/);
    await change(slider, "120");
    expect(control.latest().settings.scrollSpeed).toBe(120);
    expect(statusLine()).not.toContain("wpm");
    await click("Auto Scroll");
    const statuses: string[] = [];
    for (let speed = 125; speed <= 150; speed += 5) {
      await change(slider, String(speed));
      statuses.push(statusLine());
    }
    expect(statuses).toEqual([125, 130, 135, 140, 145, 150].map((s) => `Auto scrolling \u00b7 ${s} wpm`));
    expect(slider.parentElement!.firstChild!.textContent).toBe("Auto-scroll speed \u00b7 150 wpm");
  });

  it.each<[string, string, Partial<typeof DEFAULT_SETTINGS>]>([
    ["Font size (48px)", "60", { fontSize: 60 }],
    ["Text width (72%)", "90", { textWidthPercent: 90 }],
    ["Focus line (38%)", "50", { focusBandPercent: 50 }],
    ["Theme", "green", { theme: "green" }],
  ])("the %s control changes its setting", async (label, value, patch) => {
    const control = await mountControl();
    await change(screen.getByLabelText(label), value);
    expect(control.latest().settings).toEqual({ ...DEFAULT_SETTINGS, monitorIndex: 1, ...patch });
  });

  it.each<[RegExp, keyof typeof BOUNDS]>([
    [/^Auto-scroll speed/, "scrollSpeed"],
    [/^Font size/, "fontSize"],
    [/^Text width/, "textWidthPercent"],
    [/^Focus line/, "focusBandPercent"],
  ])("the %s slider offers the setting's range", async (label, setting) => {
    await mountControl();
    const slider = screen.getByLabelText(label) as HTMLInputElement;
    const { min, max, sliderStep } = BOUNDS[setting];
    expect([slider.min, slider.max, slider.step]).toEqual([String(min), String(max), String(sliderStep)]);
  });

  it("mirrors only through the settings, never in the preview", async () => {
    const control = await mountControl();
    await toggle("Mirror horizontal (only if text is backwards through the glass)");
    await toggle("Mirror vertical");
    expect(control.latest().settings).toMatchObject({ mirrorHorizontal: true, mirrorVertical: true });
    expect(preview.props!.applyMirror).toBe(false);
  });

  it("removes the preview with Show preview and builds it again", async () => {
    await mountControl();
    await toggle("Show preview");
    expect(screen.queryByTestId("preview")).toBeNull();
    expect(document.querySelector(".preview-panel")).toBeNull();
    await toggle("Show preview");
    expect(within(document.querySelector(".preview-frame") as HTMLElement).getByTestId("preview")).toBeTruthy();
  });

  it("shows a chosen device that the list lacks as Default and still starts with it", async () => {
    const control = await mountControl();
    await control.speak({ type: "devices", devices: [{ index: 2, name: "USB" }] });
    await control.speak({ type: "devices", devices: [{ index: 4, name: "Other" }] });
    expect(deviceList().value).toBe("");
    await click("Voice Follow");
    expect(lastArgs(control, "asr_start")).toMatchObject({ deviceIndex: 2 });
  });
});

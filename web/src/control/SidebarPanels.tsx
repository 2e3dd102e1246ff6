// The sidebar's five panels. Each is memoised on the values it shows, so a
// new position (many times a second in voice follow or auto scroll) renders
// none of them again; only the status line and the mode follow it.

import { memo, type ChangeEvent } from "react";
import type { MonitorEntry } from "../sync/bridge";
import type { PrompterMode, PrompterSettings, PrompterTheme } from "../sync/syncState";
import {
  BOUNDS,
  MODE_HINTS,
  disabledModeButtons,
  firstSecondary,
  meterPercent,
  monitorOptionText,
  type AsrDevice,
  type SettingBounds,
} from "./controlRules";
import type { ControlStore } from "./controlStore";
import { changeAlwaysOnTop, openPrompter, refreshMonitors } from "./displayPlacement";
import { HOTKEY_LINES } from "./operatorActions";

function numberFrom(event: ChangeEvent<HTMLInputElement>): number {
  return Number(event.currentTarget.value);
}

function rangeOf(bounds: SettingBounds) {
  return { min: bounds.min, max: bounds.max, step: bounds.sliderStep };
}

interface PlaybackProps {
  mode: PrompterMode;
  scrollSpeed: number;
  inputLevel: number;
  statusMessage: string;
  store: ControlStore;
}

export const PlaybackPanel = memo(function PlaybackPanel({
  mode,
  scrollSpeed,
  inputLevel,
  statusMessage,
  store,
}: PlaybackProps) {
  const disabled = disabledModeButtons(mode);
  return (
    <section className="panel">
      <h2>Playback</h2>
      <div className="row">
        <button type="button" className="primary" disabled={disabled.voice} onClick={() => void store.startVoice()}>
          Voice Follow
        </button>
        <button type="button" disabled={disabled.scroll} onClick={() => void store.startAutoScroll()}>
          Auto Scroll
        </button>
        <button type="button" onClick={() => void store.stopFollow()}>
          Pause
        </button>
        <button type="button" onClick={store.resetFollow}>
          Reset
        </button>
      </div>
      <label>
        {`Auto-scroll speed \u00b7 ${scrollSpeed} wpm`}
        <input
          type="range"
          {...rangeOf(BOUNDS.scrollSpeed)}
          value={scrollSpeed}
          onChange={(event) => store.changeSpeed(numberFrom(event))}
        />
      </label>
      <div className="range-ends">
        <span>Slow</span>
        <span>Fast</span>
      </div>
      <div className="meter">
        <div className="meter-fill" style={{ width: `${meterPercent(inputLevel)}%` }} />
      </div>
      <p className="status">{statusMessage}</p>
      <p className="hint">{MODE_HINTS[mode]}</p>
    </section>
  );
});

interface MicrophoneProps {
  devices: readonly AsrDevice[];
  deviceIndex: number | null;
  modelPath: string;
  store: ControlStore;
}

export const MicrophonePanel = memo(function MicrophonePanel({
  devices,
  deviceIndex,
  modelPath,
  store,
}: MicrophoneProps) {
  // A chosen device that the latest list lacks shows as "Default" while the
  // choice itself is kept for the next start.
  const listed = deviceIndex !== null && devices.some((device) => device.index === deviceIndex);
  return (
    <section className="panel">
      <h2>Microphone</h2>
      <div className="row">
        <button type="button" onClick={() => void store.refreshMicrophones()}>
          Refresh mics
        </button>
      </div>
      <label>
        Device
        <select
          value={listed ? String(deviceIndex) : ""}
          onChange={(event) => {
            const value = event.currentTarget.value;
            store.setDeviceIndex(value === "" ? null : Number(value));
          }}
        >
          <option value="">Default</option>
          {devices.map((device, position) => (
            <option key={position} value={String(device.index)}>
              {`[${device.index}] ${device.name}`}
            </option>
          ))}
        </select>
      </label>
      <label>
        Vosk model path
        <input
          type="text"
          spellCheck={false}
          value={modelPath}
          onChange={(event) => store.setModelPath(event.currentTarget.value)}
        />
      </label>
    </section>
  );
});

interface OutputProps {
  monitors: readonly MonitorEntry[];
  monitorIndex: number | null;
  alwaysOnTop: boolean;
  store: ControlStore;
}

export const OutputPanel = memo(function OutputPanel({ monitors, monitorIndex, alwaysOnTop, store }: OutputProps) {
  const chosen = monitors.find((entry) => entry.index === monitorIndex) ?? monitors[0];
  return (
    <section className="panel">
      <h2>Output display (Orvane)</h2>
      {firstSecondary(monitors) === undefined && (
        <p className="status warn">
          Only one display detected. In Windows, set Project to <strong>Extend</strong> (Win+P) so the Orvane appears
          as a second screen, then click Refresh displays.
        </p>
      )}
      <div className="row">
        <button type="button" onClick={() => void refreshMonitors(store)}>
          Refresh displays
        </button>
      </div>
      <label>
        Monitor
        <select
          value={chosen === undefined ? "" : String(chosen.index)}
          onChange={(event) => store.updateSettings({ monitorIndex: Number(event.currentTarget.value) })}
        >
          {monitors.map((entry, position) => (
            <option key={position} value={String(entry.index)}>
              {monitorOptionText(entry)}
            </option>
          ))}
        </select>
      </label>
      <div className="row">
        <button type="button" className="primary" onClick={() => void openPrompter(store, true)}>
          Fullscreen to Prompter
        </button>
        <button type="button" onClick={() => void openPrompter(store, false)}>
          Open Prompter
        </button>
      </div>
      <label className="check">
        <input
          type="checkbox"
          checked={alwaysOnTop}
          onChange={(event) => changeAlwaysOnTop(store, event.currentTarget.checked)}
        />
        Always on top
      </label>
    </section>
  );
});

interface LookProps {
  settings: PrompterSettings;
  showPreview: boolean;
  store: ControlStore;
}

export const LookPanel = memo(function LookPanel({ settings, showPreview, store }: LookProps) {
  const { fontSize, textWidthPercent, focusBandPercent, theme, mirrorHorizontal, mirrorVertical } = settings;
  return (
    <section className="panel">
      <h2>Look</h2>
      <label>
        {`Font size (${fontSize}px)`}
        <input
          type="range"
          {...rangeOf(BOUNDS.fontSize)}
          value={fontSize}
          onChange={(event) => store.updateSettings({ fontSize: numberFrom(event) })}
        />
      </label>
      <label>
        {`Text width (${textWidthPercent}%)`}
        <input
          type="range"
          {...rangeOf(BOUNDS.textWidthPercent)}
          value={textWidthPercent}
          onChange={(event) => store.updateSettings({ textWidthPercent: numberFrom(event) })}
        />
      </label>
      <label>
        {`Focus line (${focusBandPercent}%)`}
        <input
          type="range"
          {...rangeOf(BOUNDS.focusBandPercent)}
          value={focusBandPercent}
          onChange={(event) => store.updateSettings({ focusBandPercent: numberFrom(event) })}
        />
      </label>
      <label>
        Theme
        <select
          value={theme}
          onChange={(event) => store.updateSettings({ theme: event.currentTarget.value as PrompterTheme })}
        >
          <option value="dark">Dark</option>
          <option value="light">Light</option>
          <option value="green">Classic green</option>
        </select>
      </label>
      <label className="check">
        <input
          type="checkbox"
          checked={mirrorHorizontal}
          onChange={(event) => store.updateSettings({ mirrorHorizontal: event.currentTarget.checked })}
        />
        Mirror horizontal (only if text is backwards through the glass)
      </label>
      <label className="check">
        <input
          type="checkbox"
          checked={mirrorVertical}
          onChange={(event) => store.updateSettings({ mirrorVertical: event.currentTarget.checked })}
        />
        Mirror vertical
      </label>
      <label className="check">
        <input
          type="checkbox"
          checked={showPreview}
          onChange={(event) => store.setShowPreview(event.currentTarget.checked)}
        />
        Show preview
      </label>
    </section>
  );
});

export const HotkeysPanel = memo(function HotkeysPanel() {
  return (
    <section className="panel hotkeys">
      <h2>Hotkeys</h2>
      <ul>
        {HOTKEY_LINES.map((line, row) => (
          <li key={row}>
            {line.map((part, position) =>
              typeof part === "string" ? part : <kbd key={position}>{part.label}</kbd>,
            )}
          </li>
        ))}
      </ul>
    </section>
  );
});

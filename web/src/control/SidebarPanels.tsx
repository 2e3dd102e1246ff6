// The sidebar's five panels. Each is memoised on the values it shows, so a
// new position (many times a second in voice follow or auto scroll) renders
// none of them again; only the status line and the mode follow it.

import { memo, type ChangeEvent } from "react";
import type { MonitorEntry } from "../sync/bridge";
import type { PrompterMode, PrompterSettings, PrompterTheme } from "../sync/syncState";
import { MODE_HINTS, meterPercent, monitorOptionText, firstSecondary, type AsrDevice } from "./controlRules";
import type { ControlActions } from "./useControlWindow";

function numberFrom(event: ChangeEvent<HTMLInputElement>): number {
  return Number(event.currentTarget.value);
}

interface PlaybackProps {
  mode: PrompterMode;
  scrollSpeed: number;
  inputLevel: number;
  statusMessage: string;
  actions: ControlActions;
}

export const PlaybackPanel = memo(function PlaybackPanel({
  mode,
  scrollSpeed,
  inputLevel,
  statusMessage,
  actions,
}: PlaybackProps) {
  return (
    <section className="panel">
      <h2>Playback</h2>
      <div className="row">
        <button type="button" className="primary" disabled={mode === "voice"} onClick={() => void actions.startVoice()}>
          Voice Follow
        </button>
        <button type="button" disabled={mode === "scroll"} onClick={() => void actions.startAutoScroll()}>
          Auto Scroll
        </button>
        <button type="button" onClick={() => void actions.stopFollow()}>
          Pause
        </button>
        <button type="button" onClick={actions.resetFollow}>
          Reset
        </button>
      </div>
      <label>
        {`Auto-scroll speed \u00b7 ${scrollSpeed} wpm`}
        <input
          type="range"
          min={20}
          max={200}
          step={5}
          value={scrollSpeed}
          onChange={(event) => actions.changeSpeed(numberFrom(event))}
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
  actions: ControlActions;
}

export const MicrophonePanel = memo(function MicrophonePanel({
  devices,
  deviceIndex,
  modelPath,
  actions,
}: MicrophoneProps) {
  // A chosen device that the latest list lacks shows as "Default" while the
  // choice itself is kept for the next start.
  const listed = deviceIndex !== null && devices.some((device) => device.index === deviceIndex);
  return (
    <section className="panel">
      <h2>Microphone</h2>
      <div className="row">
        <button type="button" onClick={() => void actions.refreshMicrophones()}>
          Refresh mics
        </button>
      </div>
      <label>
        Device
        <select
          value={listed ? String(deviceIndex) : ""}
          onChange={(event) => {
            const value = event.currentTarget.value;
            actions.setDeviceIndex(value === "" ? null : Number(value));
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
          onChange={(event) => actions.setModelPath(event.currentTarget.value)}
        />
      </label>
    </section>
  );
});

interface OutputProps {
  monitors: readonly MonitorEntry[];
  monitorIndex: number | null;
  alwaysOnTop: boolean;
  actions: ControlActions;
}

export const OutputPanel = memo(function OutputPanel({ monitors, monitorIndex, alwaysOnTop, actions }: OutputProps) {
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
        <button type="button" onClick={() => void actions.refreshMonitors()}>
          Refresh displays
        </button>
      </div>
      <label>
        Monitor
        <select
          value={chosen === undefined ? "" : String(chosen.index)}
          onChange={(event) => actions.updateSettings({ monitorIndex: Number(event.currentTarget.value) })}
        >
          {monitors.map((entry, position) => (
            <option key={position} value={String(entry.index)}>
              {monitorOptionText(entry)}
            </option>
          ))}
        </select>
      </label>
      <div className="row">
        <button type="button" className="primary" onClick={() => void actions.openPrompter(true)}>
          Fullscreen to Prompter
        </button>
        <button type="button" onClick={() => void actions.openPrompter(false)}>
          Open Prompter
        </button>
      </div>
      <label className="check">
        <input
          type="checkbox"
          checked={alwaysOnTop}
          onChange={(event) => actions.changeAlwaysOnTop(event.currentTarget.checked)}
        />
        Always on top
      </label>
    </section>
  );
});

interface LookProps {
  settings: PrompterSettings;
  showPreview: boolean;
  actions: ControlActions;
}

export const LookPanel = memo(function LookPanel({ settings, showPreview, actions }: LookProps) {
  const { fontSize, textWidthPercent, focusBandPercent, theme, mirrorHorizontal, mirrorVertical } = settings;
  return (
    <section className="panel">
      <h2>Look</h2>
      <label>
        {`Font size (${fontSize}px)`}
        <input
          type="range"
          min={18}
          max={120}
          step={1}
          value={fontSize}
          onChange={(event) => actions.updateSettings({ fontSize: numberFrom(event) })}
        />
      </label>
      <label>
        {`Text width (${textWidthPercent}%)`}
        <input
          type="range"
          min={40}
          max={96}
          step={1}
          value={textWidthPercent}
          onChange={(event) => actions.updateSettings({ textWidthPercent: numberFrom(event) })}
        />
      </label>
      <label>
        {`Focus line (${focusBandPercent}%)`}
        <input
          type="range"
          min={20}
          max={70}
          step={1}
          value={focusBandPercent}
          onChange={(event) => actions.updateSettings({ focusBandPercent: numberFrom(event) })}
        />
      </label>
      <label>
        Theme
        <select
          value={theme}
          onChange={(event) => actions.updateSettings({ theme: event.currentTarget.value as PrompterTheme })}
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
          onChange={(event) => actions.updateSettings({ mirrorHorizontal: event.currentTarget.checked })}
        />
        Mirror horizontal (only if text is backwards through the glass)
      </label>
      <label className="check">
        <input
          type="checkbox"
          checked={mirrorVertical}
          onChange={(event) => actions.updateSettings({ mirrorVertical: event.currentTarget.checked })}
        />
        Mirror vertical
      </label>
      <label className="check">
        <input
          type="checkbox"
          checked={showPreview}
          onChange={(event) => actions.setShowPreview(event.currentTarget.checked)}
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
        <li>
          <kbd>Space</kbd> voice start/stop
        </li>
        <li>
          <kbd>S</kbd> auto scroll
        </li>
        <li>
          <kbd>[</kbd>/<kbd>]</kbd> scroll speed
        </li>
        <li>
          <kbd>R</kbd> reset
        </li>
        <li>
          <kbd>M</kbd> mirror
        </li>
        <li>
          <kbd>+/-</kbd> font size
        </li>
        <li>
          <kbd>{"\u2191/\u2193"}</kbd> nudge · <kbd>PgUp/PgDn</kbd> jump
        </li>
        <li>Wheel / rail drag = manual scroll</li>
      </ul>
    </section>
  );
});

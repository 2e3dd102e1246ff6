// The page's side of placing the prompter window: the display list, the
// open with its broadcasts, and the always-on-top box. Every outcome ends in
// the status line; none of these ever fails.

import {
  getMonitors,
  openPrompterWindow,
  placePrompterOnMonitor,
  setPrompterAlwaysOnTop,
  type MonitorEntry,
} from "../sync/bridge";
import { OPEN_REBROADCAST_MS, failureText, firstSecondary, openedStatus, refreshOutcome, targetIndex } from "./controlRules";
import type { ControlChange, ControlStore } from "./controlStore";

export async function refreshMonitors(store: ControlStore): Promise<void> {
  let answer: unknown;
  try {
    answer = await getMonitors();
  } catch (failure) {
    store.setStatusMessage(`Monitor list failed: ${failureText(failure)}`);
    return;
  }
  const monitors: readonly MonitorEntry[] = Array.isArray(answer)
    ? answer.filter((entry): entry is MonitorEntry => typeof entry === "object" && entry !== null)
    : [];
  // The settings as they are now, not as they were when the refresh started.
  const { settings } = store.getSnapshot();
  const outcome = refreshOutcome(monitors, settings.monitorIndex);
  const change: ControlChange = { monitors, statusMessage: outcome.status };
  if (firstSecondary(monitors) && outcome.monitorIndex !== settings.monitorIndex) {
    change.settings = { ...settings, monitorIndex: outcome.monitorIndex };
  }
  store.update(change);
}

export async function openPrompter(store: ControlStore, fullscreen: boolean): Promise<void> {
  const { settings, monitors: monitorsAtPress } = store.getSnapshot();
  try {
    await openPrompterWindow();
  } catch (failure) {
    store.setStatusMessage(`Display error: ${failureText(failure)}`);
    return;
  }
  if (!store.isLive) return;
  // The newest state, not the one of the press: older ones may have been
  // broadcast since, and this one would overwrite the relay's copy.
  await store.rebroadcast();
  if (!store.isLive) return;
  store.rebroadcastAfter(OPEN_REBROADCAST_MS);
  const target = targetIndex(settings.monitorIndex, monitorsAtPress);
  try {
    await setPrompterAlwaysOnTop(settings.alwaysOnTop);
    await placePrompterOnMonitor(target, fullscreen);
  } catch (failure) {
    store.setStatusMessage(`Display error: ${failureText(failure)}`);
    return;
  }
  store.setStatusMessage(openedStatus(target, monitorsAtPress, fullscreen));
}

/** The box's state goes to the settings and, without waiting, to the prompter window. */
export function changeAlwaysOnTop(store: ControlStore, alwaysOnTop: boolean): void {
  store.updateSettings({ alwaysOnTop });
  setPrompterAlwaysOnTop(alwaysOnTop).catch(() => undefined);
}

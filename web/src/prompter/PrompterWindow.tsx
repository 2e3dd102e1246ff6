// What the speaker reads. This window owns no prompting state: it shows the
// state the control window broadcasts and sends the speaker's manual moves
// back as seek requests. It calls no native command but `get_sync_state`.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  INITIAL_PROMPTER_STATE,
  emitEvent,
  invokeCommand,
  listenSync,
  normalizeSyncState,
  type SyncState,
  type Unlisten,
} from "../sync";
import { SEEK_EVENT, SYNC_REQUEST_EVENT, seekStep, type SeekRequest } from "../sync/events";
import { PrompterView } from "./PrompterView";

/** When the window asks again for the state, counted from its start. */
export const PROMPTER_SYNC_RETRY_MS: readonly number[] = [200, 600, 1200, 2200];
export const CONNECTING_TEXT = "Connecting to control room\u2026";

/** Keys besides the seek keys with which the engine scrolls the view on its own. */
const VIEW_SCROLLING_KEYS: ReadonlySet<string> = new Set([" ", "Spacebar", "Home", "End", "ArrowLeft", "ArrowRight"]);

function stopQuietly(stop: Unlisten): void {
  try {
    Promise.resolve(stop()).catch(() => undefined);
  } catch {
    // The subscription is gone either way.
  }
}

function toggleFullscreen(): void {
  try {
    const request = document.fullscreenElement
      ? document.exitFullscreen()
      : document.documentElement.requestFullscreen();
    // A refused request changes nothing and is not reported.
    Promise.resolve(request).catch(() => undefined);
  } catch {
    // An engine without the full-screen interface: nothing to toggle.
  }
}

export default function PrompterWindow() {
  const [prompterState, setPrompterState] = useState<SyncState>(INITIAL_PROMPTER_STATE);
  const [synced, setSynced] = useState(false);
  const shown = useRef(prompterState);
  const pendingSeek = useRef<number | null>(null);
  const seekFrame = useRef<number | null>(null);

  // The keys count from the state on screen, whatever the listener captured.
  useLayoutEffect(() => {
    shown.current = prompterState;
  }, [prompterState]);

  const applyState = useCallback((state: SyncState) => {
    setPrompterState(state);
    setSynced(true);
  }, []);

  const sendPendingSeek = useCallback(() => {
    seekFrame.current = null;
    const index = pendingSeek.current;
    pendingSeek.current = null;
    if (index !== null) emitEvent(SEEK_EVENT, { wordIndex: index } satisfies SeekRequest);
  }, []);

  // At most one seek per frame, carrying the latest index; the ones in between
  // are dropped, however fast the wheel, the rail or key repeat report.
  const requestSeek = useCallback(
    (index: number) => {
      // JSON has no infinity: such an index would arrive as null, a seek to the start.
      if (!Number.isFinite(index)) return;
      pendingSeek.current = Math.max(0, Math.floor(index));
      if (seekFrame.current === null) seekFrame.current = requestAnimationFrame(sendPendingSeek);
    },
    [sendPendingSeek],
  );

  // A seek already asked for still goes out when the window is torn down, sent
  // at once rather than leaving a frame behind.
  useEffect(
    () => () => {
      if (seekFrame.current !== null) {
        cancelAnimationFrame(seekFrame.current);
        sendPendingSeek();
      }
    },
    [sendPendingSeek],
  );

  useEffect(() => {
    let cancelled = false;
    let stopSync: Unlisten | null = null;

    listenSync((state) => {
      if (!cancelled) applyState(state);
    }).then(
      (stop) => {
        if (cancelled) stopQuietly(stop);
        else stopSync = stop;
      },
      () => undefined,
    );

    const fetchSyncState = () => {
      invokeCommand("get_sync_state").then(
        (answer) => {
          const state = normalizeSyncState(answer);
          if (state && !cancelled) applyState(state);
        },
        () => undefined,
      );
    };
    const requestSync = () => {
      emitEvent(SYNC_REQUEST_EVENT);
      fetchSyncState();
    };

    fetchSyncState();
    requestSync();
    const timers = PROMPTER_SYNC_RETRY_MS.map((delay) => setTimeout(requestSync, delay));

    return () => {
      cancelled = true;
      if (stopSync) stopQuietly(stopSync);
      for (const timer of timers) clearTimeout(timer);
    };
  }, [applyState]);

  useEffect(() => {
    const handlePrompterKey = (event: KeyboardEvent) => {
      if (event.key === "f" || event.key === "F") {
        toggleFullscreen();
        return;
      }
      const step = seekStep(event.key);
      if (step !== undefined) {
        event.preventDefault();
        requestSeek(Math.max(0, shown.current.wordIndex + step));
        return;
      }
      // The view moves only through the position: keys that would scroll
      // it by themselves (after a click on the text, say) do nothing.
      if (VIEW_SCROLLING_KEYS.has(event.key)) event.preventDefault();
    };
    window.addEventListener("keydown", handlePrompterKey);
    return () => window.removeEventListener("keydown", handlePrompterKey);
  }, [requestSeek]);

  return (
    <div className="prompter-window-shell">
      {!synced && <div className="prompter-sync-banner">{CONNECTING_TEXT}</div>}
      <PrompterView
        state={prompterState}
        applyMirror={true}
        snapScroll={true}
        allowManualScroll={true}
        onManualSeek={requestSeek}
      />
    </div>
  );
}

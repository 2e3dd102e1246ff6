// The speech sidecar's messages, heard for the window's life. The
// subscription is made once and never renewed: renewing it would drop the
// messages that arrive in between.

import { useEffect } from "react";
import { onAsrEvent } from "../sync/bridge";
import { failureText } from "./controlRules";
import type { ControlStore } from "./controlStore";
import { subscribe } from "./subscriptions";

export function useSpeech(store: ControlStore): void {
  useEffect(() => {
    const speech = subscribe(
      [() => onAsrEvent(store.handleAsrMessage), () => onAsrEvent(store.handleAsrMessage)],
      (failure) => store.setStatusMessage(`ASR: ${failureText(failure)}`),
    );
    // The start-up sequence asks for the device list only once its answer can be heard.
    store.speechReady = speech.settled;
    return () => speech.stop();
  }, [store]);
}

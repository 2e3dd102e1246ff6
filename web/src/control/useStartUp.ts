// The window's life in the store: shown and gone, the two window events it
// answers ("cv-sync-request", "cv-seek"), and the start-up sequence, which
// runs once, each step after the one before has answered.

import { useEffect, useLayoutEffect } from "react";
import { asrListDevices, listenEvent, resolveDefaultModelPath } from "../sync/bridge";
import { SEEK_EVENT, SYNC_REQUEST_EVENT } from "../sync/events";
import type { ControlStore } from "./controlStore";
import { refreshMonitors } from "./displayPlacement";
import { listenWithoutTarget, subscribe } from "./subscriptions";

async function startUp(store: ControlStore): Promise<void> {
  await refreshMonitors(store);
  if (!store.isLive) return;
  try {
    const path = await resolveDefaultModelPath();
    if (store.isLive && typeof path === "string") store.setModelPath(path);
  } catch {
    // Background work: the field stays empty for the operator to fill.
  }
  await store.speechReady;
  if (!store.isLive) return;
  try {
    await asrListDevices();
  } catch {
    // Background work: "Refresh mics" asks again.
  }
}

export function useStartUp(store: ControlStore): void {
  // Shown while the first render is committed, so the first record goes out
  // as early as any later one does.
  useLayoutEffect(() => {
    store.attach();
    return store.detach;
  }, [store]);

  useEffect(() => {
    const answer = () => void store.rebroadcast();
    const requests = subscribe([
      () => listenEvent(SYNC_REQUEST_EVENT, answer),
      () => listenWithoutTarget(SYNC_REQUEST_EVENT, answer),
    ]);
    const seeks = subscribe([
      () => listenEvent(SEEK_EVENT, (event) => store.handleSeekRequest(event?.payload)),
      () => listenWithoutTarget(SEEK_EVENT, store.handleSeekRequest),
    ]);
    if (store.claimStartUp()) void startUp(store);
    return () => {
      requests.stop();
      seeks.stop();
    };
  }, [store]);
}

// Window-event subscriptions that belong to a component's life. The bridge
// answers a subscription asynchronously, so the component can be gone by the
// time it is in place: such a late subscription is stopped as soon as it
// arrives instead of living on with nobody to stop it.

import type { Unlisten } from "../sync/bridge";

export interface Subscription {
  /** Settles once the subscription is in place or has finally failed; never rejects. */
  readonly settled: Promise<void>;
  stop(): void;
}

function stopQuietly(unlisten: Unlisten): void {
  try {
    Promise.resolve(unlisten()).catch(() => undefined);
  } catch {
    // The shell is gone; there is nothing left to stop.
  }
}

/**
 * Subscribes with each attempt in turn until one succeeds. `onFailed` gets
 * the last attempt's failure when every one failed, unless stopped first.
 */
export function subscribe(
  attempts: ReadonlyArray<() => Promise<Unlisten>>,
  onFailed?: (failure: unknown) => void,
): Subscription {
  let stopped = false;
  let unlisten: Unlisten | null = null;

  const settled = (async () => {
    let failure: unknown = undefined;
    for (const attempt of attempts) {
      if (stopped) return;
      try {
        const stop = await attempt();
        if (stopped) stopQuietly(stop);
        else unlisten = stop;
        return;
      } catch (error) {
        failure = error;
      }
    }
    if (!stopped) onFailed?.(failure);
  })();

  return {
    settled,
    stop() {
      if (stopped) return;
      stopped = true;
      if (unlisten) {
        const stop = unlisten;
        unlisten = null;
        stopQuietly(stop);
      }
    },
  };
}

/**
 * A subscription to any target through the page interface itself, without
 * naming a target, for the second try after a refused one.
 */
export function listenWithoutTarget(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  const shell = typeof window === "undefined" ? undefined : window.__CORVELLA__;
  if (!shell) return Promise.reject("Corvella's native side is not available in this window");
  try {
    return Promise.resolve(shell.listen(event, (delivered) => handler(delivered?.payload)));
  } catch (error) {
    return Promise.reject(error);
  }
}

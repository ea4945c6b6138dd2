import { useEffect, useRef } from "react";
import { onTrayCheckUpdates, onTrayOpenJob } from "../lib/events";
import type { Unlisten } from "../lib/shell";
import type { TrayJobPayload } from "../lib/types";

export interface TrayHandlers {
  onOpenJob: (job: TrayJobPayload) => void;
  onCheckUpdates: () => void;
}

/** Hears the status-bar menu, whatever the sign-in state. */
export function useTrayEvents(handlers: TrayHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;

  useEffect(() => {
    let mounted = true;
    const undos: Unlisten[] = [];
    const undoAll = () => undos.splice(0).forEach((undo) => undo());

    (async () => {
      try {
        undos.push(await onTrayOpenJob((job) => latest.current.onOpenJob(job)));
        undos.push(await onTrayCheckUpdates(() => latest.current.onCheckUpdates()));
      } catch {
        // A failed subscription ends the attempt; that event stays unheard.
      }
      if (!mounted) undoAll();
    })();

    return () => {
      mounted = false;
      undoAll();
    };
  }, []);
}

import { useCallback, useEffect, useLayoutEffect, useRef } from "react";

/**
 * Runs the latest `task` at most once per animation frame, however often it is
 * asked for in that frame: a drag or a window resize sends one update per frame.
 */
export function useFrameTask(task: () => void): () => void {
  const latest = useRef(task);
  const frame = useRef<number | null>(null);
  useLayoutEffect(() => {
    latest.current = task;
  });
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    },
    [],
  );
  return useCallback(() => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      latest.current();
    });
  }, []);
}

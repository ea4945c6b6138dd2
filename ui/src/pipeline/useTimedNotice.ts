import { useCallback, useEffect, useState } from "react";

export const NOTICE_MS = 9000;

/** A notice that clears itself a while after it was set. */
export function useTimedNotice<T>() {
  const [notice, setNotice] = useState<T>();
  useEffect(() => {
    if (notice === undefined) return;
    const timer = setTimeout(() => setNotice(undefined), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);
  const dismiss = useCallback(() => setNotice(undefined), []);
  return [notice, setNotice, dismiss] as const;
}

import { useCallback, useRef } from "react";

// Runs one action at a time: a call while one is under way joins it and starts nothing.
// `setBusy` is told when one begins and when it has settled.
export function useOneAtATime(setBusy: (busy: boolean) => void): (action: () => Promise<void>) => Promise<void> {
  const underWay = useRef<Promise<void> | null>(null);
  return useCallback(
    (action: () => Promise<void>) => {
      if (underWay.current) return underWay.current;
      setBusy(true);
      const done = action().finally(() => {
        underWay.current = null;
        setBusy(false);
      });
      underWay.current = done;
      return done;
    },
    [setBusy],
  );
}

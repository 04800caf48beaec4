import { useEffect } from "react";
import type { RecordingState } from "./state";

// The recording clock: `tick` once a second while the recording runs unpaused and no stop is under way.
export function useRecordingClock(state: RecordingState, tick: () => void): void {
  const runs = state.isRecording && !state.isPaused && !state.isStopping;
  useEffect(() => {
    if (!runs) return;
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [runs, tick]);
}

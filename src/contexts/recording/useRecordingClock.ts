import { useEffect } from "react";
import type { RecordingState } from "./state";

// The recording clock: `tick` once a second while the recording runs unpaused and no stop is under
// way. An audio recording whose capture has ended records nothing more: its clock stands.
export function useRecordingClock(state: RecordingState, tick: () => void): void {
  const soundEnded = state.captureEnded !== undefined && !state.isVideoRecording;
  const runs = state.isRecording && !state.isPaused && !state.isStopping && !soundEnded;
  useEffect(() => {
    if (!runs) return;
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [runs, tick]);
}

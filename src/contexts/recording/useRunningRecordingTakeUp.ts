import { useEffect, type RefObject } from "react";
import { AudioRecorderService } from "@/services/audioRecorder";
import type { RecordingState } from "./state";

// A recording that runs natively (started by a page that has since been left) is taken up at
// mount, so that the frame shows it and STOP can end it.
export function useRunningRecordingTakeUp(
  stateRef: RefObject<RecordingState>,
  update: (fields: Partial<RecordingState>) => void,
): void {
  useEffect(() => {
    let live = true;
    AudioRecorderService.isRecording().then((running) => {
      if (!live || !running) return;
      const state = stateRef.current;
      if (state.isRecording || state.isStarting || state.isStopping) return;
      console.log("A recording is running; taking it up");
      update({ isRecording: true, isPaused: false, recordingTime: 0, isVideoRecording: false, recorderType: "audioRecorder" });
    });
    return () => {
      live = false;
    };
  }, [stateRef, update]);
}

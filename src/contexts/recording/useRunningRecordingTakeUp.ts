import { useEffect, type RefObject } from "react";
import { AudioRecorderService } from "@/services/audioRecorder";
import { MediaRecorderService } from "@/services/mediaRecorder";
import { runningRecording } from "./runningRecording";
import type { RecordingState } from "./state";

// A recording that still runs (started by a page that has since been left) is taken up at mount
// when `enabled`, so that the frame shows it and STOP ends it in its own mode: screen mode while
// the page's capture runs, audio mode while only the native recorder does. Its clock goes on from
// the time the page remembers.
export function useRunningRecordingTakeUp(
  enabled: boolean,
  stateRef: RefObject<RecordingState>,
  update: (fields: Partial<RecordingState>) => void,
): void {
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    // A screen stop in flight ends its native audio first: that recording is not taken up.
    MediaRecorderService.whenReleased()
      .then(() => AudioRecorderService.isRecording())
      .then((audio) => {
        const screen = MediaRecorderService.isCapturing();
        if (!live || !(audio || screen)) return;
        const state = stateRef.current;
        if (state.isRecording || state.isStarting || state.isStopping) return;
        console.log(`A ${screen ? "screen" : "audio"} recording is running; taking it up`);
        update({
          isRecording: true,
          isPaused: runningRecording.isPaused(),
          recordingTime: runningRecording.elapsedSeconds(),
          isVideoRecording: screen,
          recorderType: screen ? "mediaRecorder" : "audioRecorder",
        });
      });
    return () => {
      live = false;
    };
  }, [enabled, stateRef, update]);
}

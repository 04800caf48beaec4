import { useEffect, type RefObject } from "react";
import { AudioRecorderService } from "@/services/audioRecorder";
import { MediaRecorderService } from "@/services/mediaRecorder";
import { runningRecording } from "./runningRecording";
import { keptFilesOf, stopRunningRecording } from "./stopRunningRecording";
import { captureEndedFields } from "./useCaptureEnded";
import type { RecordingState } from "./state";

// A recording that still runs (started by a page that has since been left) is taken up at mount
// when `enabled`, so that the frame shows it and STOP ends it in its own mode: screen mode while
// the page's capture runs, audio mode while only the native recorder does. Its clock goes on from
// the time the page remembers. Only a recording that this page started under the sign-in `owner`
// is taken up; any other (of an earlier sign-in, or of a page since reloaded) is stopped with
// both uploads off, its files kept on this computer.
export function useRunningRecordingTakeUp(
  enabled: boolean,
  owner: string | null,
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
        if (!runningRecording.startedBy(owner)) {
          console.warn("A recording of another sign-in is running; stopping it without uploads");
          stopRunningRecording().then(
            (stopped) => console.log(`The other sign-in's recording is kept in ${keptFilesOf(stopped).join(", ")}`),
            (error) => console.error("The other sign-in's recording could not be stopped:", error),
          );
          return;
        }
        console.log(`A ${screen ? "screen" : "audio"} recording is running; taking it up`);
        const ended = runningRecording.endedCapture();
        update({
          isRecording: true,
          isPaused: runningRecording.isPaused(),
          recordingTime: runningRecording.elapsedSeconds(),
          isVideoRecording: screen,
          recorderType: screen ? "mediaRecorder" : "audioRecorder",
          ...(ended ? captureEndedFields(ended, screen) : {}),
        });
      });
    return () => {
      live = false;
    };
  }, [enabled, owner, stateRef, update]);
}

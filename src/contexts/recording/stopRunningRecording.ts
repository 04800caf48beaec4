// The stop of the recording that runs, whichever screen shows it, or none: a sign-out and the
// window's close end it this way. Screen mode while the page's capture runs, audio mode while only
// the native recorder does; the mode's own stop, with the caller's choice of uploads.
import { errorText } from "@/lib/errorText";
import { AudioRecorderService } from "@/services/audioRecorder";
import { MediaRecorderService, ScreenStopError } from "@/services/mediaRecorder";
import { audioMode, screenMode, type ModeStop, type StopChoice } from "./modes";
import { runningRecording } from "./runningRecording";

let underWay: Promise<ModeStop | null> | null = null;

// Whether a recording runs (or is paused): the page's capture, or the native sound recorder.
export async function isRecordingRunning(): Promise<boolean> {
  return MediaRecorderService.isCapturing() || (await AudioRecorderService.isRecording());
}

// Answers what the stop left, or null when nothing runs. `onFound` is called once a running
// recording is found, before its stop. A stop under way is shared by every caller: the first
// caller's choice holds.
export function stopRunningRecording(choice: StopChoice, onFound?: () => void): Promise<ModeStop | null> {
  underWay ??= (async () => {
    try {
      if (!(await isRecordingRunning())) return null;
      const screen = MediaRecorderService.isCapturing();
      onFound?.();
      console.log(`Stopping the ${screen ? "screen" : "audio"} recording that runs (uploads ${choice.uploads === false ? "off" : "on"})`);
      const stopped = await (screen ? screenMode.stop(choice) : audioMode.stop(choice));
      runningRecording.ended();
      return stopped;
    } finally {
      underWay = null;
    }
  })();
  return underWay;
}

// A failed stop in one line, with the local files that it finished.
export function failedStopText(error: unknown): string {
  const kept = error instanceof ScreenStopError && error.keptFiles.length ? ` Kept on this computer: ${error.keptFiles.join(", ")}` : "";
  return `The recording could not be stopped: ${errorText(error)}.${kept}`;
}

// The stop of every recording that runs, whichever screen shows it, or none: a sign-out and the
// window's close end them this way. A stop already under way (from STOP, a hand-over or a join
// still running) counts as a running recording: it is joined, never stopped twice. Nothing of
// what these stops keep is uploaded.
import { errorText } from "@/lib/errorText";
import { AudioRecorderService } from "@/services/audioRecorder";
import { MediaRecorderService, ScreenStopError } from "@/services/mediaRecorder";
import { audioMode, screenMode, type ModeStop } from "./modes";
import { runningRecording } from "./runningRecording";

// What runs: a recording (or a paused one), only stops still under way, or nothing.
export type Running = "recording" | "stopping" | null;

let underWay: Promise<ModeStop[]> | null = null;

// The page's capture, or the native sound recorder once no screen stop holds it; else the stops
// under way.
export async function findRunning(): Promise<Running> {
  if (MediaRecorderService.isCapturing()) return "recording";
  const stopping = MediaRecorderService.isStopping() || audioMode.stopsUnderWay().length > 0;
  // A screen stop ends its native sound first: what runs after that is a recording of its own.
  await MediaRecorderService.whenReleased();
  if (audioMode.stopsUnderWay().length === 0 && (await AudioRecorderService.isRecording())) return "recording";
  return stopping ? "stopping" : null;
}

// Stops the recording that runs with both uploads off and turns the uploads of the stops under way
// off, then waits for all of them. Answers what each left (a stop whose uploads had already started
// answers "uploaded"), none when nothing ran; rejects with the first failure. `onFound` is called
// once something is found, before the wait. A call while one is under way shares it.
export function stopRunningRecording(onFound?: () => void): Promise<ModeStop[]> {
  underWay ??= (async () => {
    try {
      const kept = [...screenMode.keepStopsUnderWay(), ...audioMode.stopsUnderWay()];
      const running = await findRunning();
      if (running === null && kept.length === 0) return [];
      onFound?.();
      const stops = [...kept];
      if (running === "recording") {
        const screen = MediaRecorderService.isCapturing();
        console.log(`Stopping the ${screen ? "screen" : "audio"} recording that runs (uploads off)`);
        const ending = runningRecording.current();
        const stop = screen ? screenMode.stop({ uploads: false }) : audioMode.stop({ uploads: false });
        stops.push(stop.finally(() => runningRecording.ended(ending)));
      }
      if (kept.length > 0) console.log(`Waiting for ${kept.length} stop(s) under way, uploads off`);
      const settled = await Promise.allSettled(stops);
      const failed = settled.find((result) => result.status === "rejected");
      if (failed) throw failed.reason;
      return settled.flatMap((result) => (result.status === "fulfilled" ? [result.value] : []));
    } finally {
      underWay = null;
    }
  })();
  return underWay;
}

// The files that stops kept without uploading them: the MP4 or WAV of each, or what a failed join
// left.
export function keptFilesOf(stops: ModeStop[]): string[] {
  return stops.flatMap(({ outcome, localFilePath, keptFiles }) =>
    outcome === "uploaded" ? [] : outcome === "joinFailed" ? keptFiles : [localFilePath],
  );
}

// A failed stop in one line, with the local files that it finished.
export function failedStopText(error: unknown): string {
  const kept = error instanceof ScreenStopError && error.keptFiles.length ? ` Kept on this computer: ${error.keptFiles.join(", ")}` : "";
  return `The recording could not be stopped: ${errorText(error)}.${kept}`;
}

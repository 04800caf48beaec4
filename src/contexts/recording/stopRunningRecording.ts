// The stop of every recording that runs, whichever screen shows it, or none: a sign-out, a sign-in
// that replaces another and the window's close end them this way. A stop already under way (from
// STOP, a hand-over or a join still running) counts as a running recording: it is waited for,
// never stopped twice. Nothing of what these stops keep is uploaded.
import { errorText } from "@/lib/errorText";
import { AudioRecorderService } from "@/services/audioRecorder";
import { MediaRecorderService, ScreenStopError } from "@/services/mediaRecorder";
import { audioMode, screenMode, type ModeStop } from "./modes";
import { runningRecording } from "./runningRecording";

// What runs: a recording (or a paused one), only stops still under way, or nothing.
export type Running = "recording" | "stopping" | null;

// Requests take turns to find what runs and start its stop, so that two never stop one recording.
let turn: Promise<void> = Promise.resolve();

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

// The stops under way, their uploads turned off from now on.
const keepStopsUnderWay = () => [...screenMode.keepStopsUnderWay(), ...audioMode.stopsUnderWay()];

// Turns the uploads of the stops under way off, stops the recording that runs with both uploads
// off, then waits for all of them. Each call stops what runs when its turn comes: it waits for a
// stop that another call started, and never stands in for one. Answers what each stop left (a
// stop whose uploads had already started answers "uploaded"), none when nothing ran; rejects with
// the first failure. `onFound` is called once something is found, before the wait.
export async function stopRunningRecording(onFound?: () => void): Promise<ModeStop[]> {
  const stops = new Set(keepStopsUnderWay());
  const found = turn.then(async () => {
    for (const stop of keepStopsUnderWay()) stops.add(stop);
    const running = await findRunning();
    if (running === null && stops.size === 0) return;
    onFound?.();
    if (running === "recording") {
      const screen = MediaRecorderService.isCapturing();
      console.log(`Stopping the ${screen ? "screen" : "audio"} recording that runs (uploads off)`);
      const ending = runningRecording.current();
      const stop = screen ? screenMode.stop({ uploads: false }) : audioMode.stop({ uploads: false });
      stops.add(stop.finally(() => runningRecording.ended(ending)));
    }
    if (stops.size > 0) console.log(`Waiting for ${stops.size} stop(s), uploads off`);
  });
  turn = found.catch(() => {});
  await found;
  const settled = await Promise.allSettled(stops);
  const failed = settled.find((result) => result.status === "rejected");
  if (failed) throw failed.reason;
  return settled.flatMap((result) => (result.status === "fulfilled" ? [result.value] : []));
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

// The two recording modes behind one shape: what a stop answers, and pause and resume.
import { AudioRecorderService, type StopAndUploadRecordingResponse } from "@/services/audioRecorder";
import { MediaRecorderService, type ScreenStopResponse } from "@/services/mediaRecorder";
import { VideoRecorderService } from "@/services/videoRecorder";
import type { RecordingSettings } from "@/types/audio";
import type { ScreenSettings, StoppedRecording } from "./state";

export type ModeStop = StoppedRecording & { isSummarizing: boolean };

// How a stop ends the recording: `uploads: false` starts no upload and keeps the files on this
// computer (a sign-out's stop). An audio stop uploads under `accessToken`, the token of the
// sign-in that started the recording, and uploads nothing without one.
export interface StopChoice {
  uploads?: boolean;
  accessToken?: string;
}

// What the native sound's stop says of the file beyond its path, when it says it.
function soundOf(answer: StopAndUploadRecordingResponse): Pick<StoppedRecording, "recordedSeconds" | "captureEndedEarly"> {
  const sound: Pick<StoppedRecording, "recordedSeconds" | "captureEndedEarly"> = {};
  if (typeof answer.recordedSeconds === "number" && Number.isFinite(answer.recordedSeconds))
    sound.recordedSeconds = answer.recordedSeconds;
  if (answer.captureEndedEarly === true) sound.captureEndedEarly = true;
  return sound;
}

// What a screen stop left: its uploads started, none (turned off before or while it ran), or a
// failed join's files.
function screenStopOf(answer: ScreenStopResponse): ModeStop {
  return {
    localFilePath: answer.localFilePath,
    outcome: answer.joinFailed ? "joinFailed" : answer.uploadsOff ? "signedOut" : "uploaded",
    keptFiles: answer.keptFiles ?? [answer.localFilePath],
    isSummarizing: answer.isSummarizing === true,
  };
}

// Audio stops whose answer has not come yet.
const audioStops = new Set<Promise<ModeStop>>();
// Each screen stop's answer as a mode's stop, made once, so that every caller waits on the same one.
const screenStops = new WeakMap<Promise<ScreenStopResponse>, Promise<ModeStop>>();

function screenStop(done: Promise<ScreenStopResponse>): Promise<ModeStop> {
  let stop = screenStops.get(done);
  if (!stop) screenStops.set(done, (stop = done.then(screenStopOf)));
  return stop;
}

// Screen mode: the page's own screen capture beside the native audio (MediaRecorderService).
// A stop answers the joined MP4 whose uploads have started, or the saved video and the WAV when
// the join failed.
export const screenMode = {
  async start(settings: ScreenSettings): Promise<void> {
    await MediaRecorderService.startRecording(VideoRecorderService.generateRecordingOptions(settings));
  },
  async stop({ uploads = true }: StopChoice = {}): Promise<ModeStop> {
    return screenStopOf(await MediaRecorderService.stopRecording({ uploads }));
  },
  // The stops still handing over or joining, their uploads turned off from now on.
  keepStopsUnderWay: (): Promise<ModeStop>[] => MediaRecorderService.keepStopsUnderWay().map(screenStop),
  pause: () => MediaRecorderService.pauseRecording(),
  resume: () => MediaRecorderService.resumeRecording(),
};

// Audio mode's stop: with uploads off or without a token it still stops and finalizes the file,
// and uploads nothing.
async function stopAudio({ uploads = true, accessToken = "" }: StopChoice): Promise<ModeStop> {
  if (!uploads || !accessToken.trim()) {
    const answer = await AudioRecorderService.stopRecordingLocally();
    const { localFilePath } = answer;
    return { localFilePath, outcome: "signedOut", keptFiles: [localFilePath], isSummarizing: false, ...soundOf(answer) };
  }
  const answer = await AudioRecorderService.stopRecording({ allowSummarize: true, allowUploadToStorage: true, accessToken });
  const { localFilePath } = answer;
  const isSummarizing = answer.isSummarizing === true;
  return { localFilePath, outcome: "uploaded", keptFiles: [localFilePath], isSummarizing, ...soundOf(answer) };
}

// Audio mode: the native audio recorder alone.
export const audioMode = {
  // Answers the file it records into: `path`, or a free name after it where that is taken.
  start: (path: string, settings: RecordingSettings): Promise<string> => AudioRecorderService.startRecording(path, settings),
  stop(choice: StopChoice = {}): Promise<ModeStop> {
    const done = stopAudio(choice).finally(() => audioStops.delete(done));
    audioStops.add(done);
    return done;
  },
  // The stops whose answer has not come yet; their uploads, if any, have started natively.
  stopsUnderWay: (): Promise<ModeStop>[] => [...audioStops],
  pause: () => AudioRecorderService.pauseRecording(),
  resume: () => AudioRecorderService.resumeRecording(),
};

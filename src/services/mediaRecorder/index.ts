// The page's screen recording: the screen and the microphone recorded in the web view in
// one-second chunks kept in memory, the native audio recorder beside it for the computer's
// sound, and at the stop the video handed to native code in batches, joined with the native WAV
// into an MP4 file and uploaded in the background.
import { STORAGE_API_BASE_URL, SUMMARIZE_API_BASE_URL } from "@/config/api";
import { getAccessToken } from "@/lib/accessToken";
import { errorText } from "@/lib/errorText";
import { invoke } from "@/lib/native";
import { awaitSummary } from "@/lib/summaryEvents";
import { AudioRecorderService } from "@/services/audioRecorder";
import {
  checkSystemAudio,
  generateRecordingOptions,
  VideoRecorderService,
  type SystemAudioAvailability,
  type RecordingOptionSettings,
} from "@/services/videoRecorder";
import type {
  CombineUploadOptions,
  CombineUploadResponse,
  InitVideoRecordingSaveResponse,
  MediaRecorderOptions,
  MediaRecorderState,
  ScreenStopResponse,
  VideoRecordingOptions,
} from "./types";
import { ScreenCapture } from "./capture";
import { freshFileName, getSupportedMimeType, wallClockMs } from "./utils";

export type * from "./types";
export { getSupportedMimeType } from "./utils";

export const BATCH_SIZE = 10;
const CHUNK_INTERVAL_MS = 1000;
const VIDEO_BITS_PER_SECOND = 2_500_000;
const AUDIO_BITS_PER_SECOND = 128_000;
const PREFERRED_TYPE = "video/webm";
const NATIVE_AUDIO_SETTINGS = { sample_rate: 44100, channels: 2, format: "wav" };

const recorderOptions = (): MediaRecorderOptions => ({
  videoBitsPerSecond: VIDEO_BITS_PER_SECOND,
  audioBitsPerSecond: AUDIO_BITS_PER_SECOND,
  mimeType: getSupportedMimeType(PREFERRED_TYPE),
});

// A stop from the moment it takes its capture until its join has answered. Its uploads can be
// turned off while it runs: a join not yet asked for then starts none, and the join asked for
// (`joining`, its output name) is asked to withhold them.
interface StopUnderWay {
  uploads: boolean;
  joining: string | null;
}

// A stop that failed, naming the local files that it finished: the stretches handed over and the WAV.
export class ScreenStopError extends Error {
  constructor(
    message: string,
    readonly keptFiles: string[],
  ) {
    super(message);
  }
}

const initialState: MediaRecorderState = {
  isRecording: false,
  isPaused: false,
  recordingTime: 0,
  chunks: [],
  isAudioRecording: false,
};

function tellShellStopUnderWay(underWay: boolean) {
  invoke("recording_stop_under_way", { underWay }).catch((error) =>
    console.error("The shell could not be told of the stop:", error),
  );
}

export class MediaRecorderService {
  // The capture of the recording that runs, with the token of the sign-in that started it; a stop
  // takes it.
  private static capture: ScreenCapture | null = null;
  private static stops = new Map<StopUnderWay, Promise<ScreenStopResponse>>();
  private static state: MediaRecorderState = { ...initialState };
  private static stateChangeCallbacks: ((state: MediaRecorderState) => void)[] = [];
  // The save of a capture that ended by itself; the caller's next stop answers with it.
  private static endedByItself: Promise<ScreenStopResponse> | null = null;
  // Settles once the last stop has ended its recorder and the native audio. A start waits for it
  // and then runs beside that stop's hand-over and join.
  private static released: Promise<void> = Promise.resolve();
  // The pause (paused true) or resume under way.
  private static switching: { paused: boolean; done: Promise<void> } | null = null;

  static getState(): MediaRecorderState {
    return MediaRecorderService.state;
  }

  // Whether a capture runs (paused or not): what a stop would end. A recorder that runs counts
  // before its start event has arrived.
  static isCapturing(): boolean {
    const { capture, state } = MediaRecorderService;
    return capture?.recorder != null && (state.isRecording || capture.recorder.state !== "inactive");
  }

  // Settles once the last stop has ended its recorder and the native audio; never fails.
  static whenReleased(): Promise<void> {
    return MediaRecorderService.released;
  }

  // Whether a stop still hands its video over or joins it.
  static isStopping(): boolean {
    return MediaRecorderService.stops.size > 0;
  }

  // Turns the uploads of every stop under way off and answers those stops: each goes on, joins
  // its recording and keeps the MP4 on this computer. A join whose uploads had already started
  // answers without `uploadsOff`.
  static keepStopsUnderWay(): Promise<ScreenStopResponse>[] {
    for (const stop of MediaRecorderService.stops.keys()) {
      if (!stop.uploads) continue;
      stop.uploads = false;
      if (stop.joining !== null) {
        invoke("withhold_join_uploads", { outputFilename: stop.joining }).catch((error) =>
          console.error("The join's uploads could not be withheld:", error),
        );
      }
    }
    return [...MediaRecorderService.stops.values()];
  }

  static async startRecording(options?: VideoRecordingOptions): Promise<void> {
    const self = MediaRecorderService;
    // The last stop's native audio ends first; its hand-over and join go on beside this recording.
    await self.released;
    // Refused without touching the recording that runs.
    if (self.state.isRecording || self.capture) throw new Error("Recording is already in progress");
    try {
      await self.startScreenAndMicrophoneAudioRecording(options);
      await self.startSystemAudioRecording();
    } catch (error) {
      await self.failStart(error);
      throw error;
    }
  }

  static async startScreenAndMicrophoneAudioRecording(options?: VideoRecordingOptions): Promise<void> {
    try {
      if (MediaRecorderService.state.isRecording) throw new Error("Recording is already in progress");
      console.log("Screen recording options:", options);
      const media = navigator.mediaDevices;
      const screen = await media.getDisplayMedia({ video: { width: 1920, height: 1080, frameRate: 30 }, audio: false });
      let microphone: MediaStream | null = null;
      try {
        // A track without a sample rate empties the whole recording in this web view: ask for one.
        microphone = await media.getUserMedia({
          audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, sampleRate: 48000 },
          video: false,
        });
      } catch (error) {
        console.warn("Microphone not available; recording the screen without it:", error);
      }
      const capture = new ScreenCapture(
        new MediaStream([...screen.getVideoTracks(), ...(microphone?.getAudioTracks().slice(0, 1) ?? [])]),
        getAccessToken() ?? "",
      );
      MediaRecorderService.capture = capture;
      MediaRecorderService.endedByItself = null;
      console.log("Media recorder options:", recorderOptions());
      MediaRecorderService.startStretch(capture);
    } catch (error) {
      await MediaRecorderService.failStart(error);
      throw error;
    }
  }

  // Starts the recorder of the capture's next stretch.
  private static startStretch(capture: ScreenCapture) {
    const recorder = capture.startStretch(recorderOptions());
    MediaRecorderService.installHandlers(capture, recorder);
    recorder.start(CHUNK_INTERVAL_MS);
  }

  private static installHandlers(capture: ScreenCapture, recorder: MediaRecorder) {
    const self = MediaRecorderService;
    const current = () => self.capture === capture && capture.recorder === recorder;
    recorder.ondataavailable = (event: BlobEvent) => {
      if (!event.data || event.data.size === 0) return;
      capture.chunks.push({ data: event.data, timestamp: wallClockMs(), index: capture.chunks.length });
      if (self.capture === capture) self.updateState({ chunks: [...capture.chunks] });
    };
    recorder.onstart = () => {
      capture.stretchStarted();
      if (current() && capture.stretches.length === 1) {
        self.updateState({ isRecording: true, isPaused: false, recordingTime: 0, error: undefined });
      }
    };
    // The recorder ended by itself (the sharing was ended from the system, or it failed): what
    // it recorded is saved and joined as by a stop.
    recorder.onstop = () => {
      if (!current()) return;
      console.log("The recorder stopped by itself; saving the recording");
      self.capture = null;
      self.endedByItself = self.finishRecording(capture, { uploads: true, joining: null });
      self.endedByItself.catch((error) => console.error("Failed to save the recording that ended by itself:", error));
    };
    recorder.onerror = (event: Event) => {
      console.error("Media recorder error:", event);
      if (self.capture === capture) self.updateState({ error: `Recording error: ${errorText((event as ErrorEvent).error ?? event)}` });
    };
  }

  // Undoes a start that failed: its capture is released, and the native audio stopped when it
  // was started.
  private static async failStart(error: unknown) {
    console.error("Failed to start recording:", error);
    if (MediaRecorderService.state.isAudioRecording) {
      await MediaRecorderService.stopSystemAudioRecording().catch((e) => console.error("Failed to stop audio recording:", e));
    }
    MediaRecorderService.updateState({
      error: `Failed to start recording: ${errorText(error)}`,
      isRecording: false,
      isAudioRecording: false,
    });
    MediaRecorderService.cleanup();
  }

  static async startSystemAudioRecording(): Promise<void> {
    try {
      if (MediaRecorderService.state.isAudioRecording) throw new Error("Audio recording is already in progress");
      const path = await AudioRecorderService.getDefaultRecordingPath("wav");
      await AudioRecorderService.startRecording(path, NATIVE_AUDIO_SETTINGS);
      MediaRecorderService.updateState({ isAudioRecording: true, audioRecordingPath: path, error: undefined });
    } catch (error) {
      console.error("Failed to start audio recording:", error);
      MediaRecorderService.updateState({ error: `Failed to start audio recording: ${errorText(error)}`, isAudioRecording: false });
      throw error;
    }
  }

  // `accessToken`: the recording's, while its uploads are still to come. Without one the WAV stops
  // without the upload command, which takes a token even with both uploads off.
  static async stopSystemAudioRecording(accessToken = getAccessToken() ?? ""): Promise<string> {
    if (!MediaRecorderService.state.isAudioRecording) throw new Error("No audio recording in progress");
    try {
      const answer = accessToken.trim()
        ? await AudioRecorderService.stopRecording({ allowSummarize: false, allowUploadToStorage: false, accessToken })
        : await AudioRecorderService.stopRecordingLocally();
      MediaRecorderService.updateState({ isAudioRecording: false, error: undefined });
      return answer.localFilePath;
    } catch (error) {
      console.error("Failed to stop audio recording:", error);
      MediaRecorderService.updateState({ error: `Failed to stop audio recording: ${errorText(error)}`, isAudioRecording: false });
      throw error;
    }
  }

  static isPauseResumeSupported(): boolean {
    const recorder = MediaRecorderService.capture?.recorder;
    return !!recorder && typeof recorder.pause === "function" && typeof recorder.resume === "function";
  }

  static pauseRecording(): Promise<void> {
    return MediaRecorderService.switchPause(true);
  }

  static resumeRecording(): Promise<void> {
    return MediaRecorderService.switchPause(false);
  }

  // One pause or resume at a time: a second ask for the one under way shares it, the other waits
  // for it.
  private static switchPause(paused: boolean): Promise<void> {
    const self = MediaRecorderService;
    const under = self.switching;
    if (under?.paused === paused) return under.done;
    const done = (under ? under.done.catch(() => {}) : Promise.resolve())
      .then(() => self.runSwitch(paused))
      .finally(() => {
        if (self.switching?.done === done) self.switching = null;
      });
    self.switching = { paused, done };
    return done;
  }

  // Pauses (paused true) or resumes the page recorder, then the native audio.
  private static async runSwitch(paused: boolean): Promise<void> {
    const { capture, state } = MediaRecorderService;
    const action = paused ? "pause" : "resume";
    if (!capture?.recorder || !state.isRecording) throw new Error(`No active recording to ${action}`);
    if (paused && state.isPaused) throw new Error("Recording is already paused");
    if (!paused && !state.isPaused) throw new Error("Recording is not paused");
    if (!MediaRecorderService.isPauseResumeSupported())
      throw new Error("Pause/resume functionality is not supported by this browser");
    try {
      if (paused) {
        await capture.endStretch();
        MediaRecorderService.updateState({ isPaused: true });
        await AudioRecorderService.pauseRecording();
      } else {
        MediaRecorderService.startStretch(capture);
        MediaRecorderService.updateState({ isPaused: false });
        await AudioRecorderService.resumeRecording();
      }
    } catch (error) {
      MediaRecorderService.updateState({ error: `Failed to ${action} recording: ${errorText(error)}` });
      throw error;
    }
  }

  // `uploads: false` joins the recording as ever and starts no upload: the MP4 stays on this computer.
  static stopRecording({ uploads = true }: { uploads?: boolean } = {}): Promise<ScreenStopResponse> {
    const self = MediaRecorderService;
    if (self.endedByItself) {
      const saved = self.endedByItself;
      self.endedByItself = null;
      return saved;
    }
    const capture = self.capture;
    if (!capture || !self.isCapturing()) return Promise.reject(new Error("No active recording to stop"));
    // From here the stop owns the capture: a later start makes a capture of its own.
    self.capture = null;
    return self.finishRecording(capture, { uploads, joining: null });
  }

  // A stop of `capture`, under way until it settles; the shell is told while any is, so that the
  // window does not close in the middle of one.
  private static finishRecording(capture: ScreenCapture, stop: StopUnderWay): Promise<ScreenStopResponse> {
    const self = MediaRecorderService;
    if (self.stops.size === 0) tellShellStopUnderWay(true);
    const done = self.runStop(capture, stop).finally(() => {
      self.stops.delete(stop);
      if (self.stops.size === 0) tellShellStopUnderWay(false);
    });
    self.stops.set(stop, done);
    return done;
  }

  // Its recorder and the native audio, then the hand-over of every stretch, then the join with
  // the uploads under the capture's token, that of the sign-in that recorded it. A start waits
  // only for the first part.
  private static async runStop(capture: ScreenCapture, stop: StopUnderWay): Promise<ScreenStopResponse> {
    const self = MediaRecorderService;
    const { accessToken } = capture;
    let audioPath = "";
    let audioFailure: unknown = null;
    let released!: () => void;
    self.released = new Promise((resolve) => (released = resolve));
    try {
      await self.switching?.done.catch(() => {});
      // The recorder delivers its last chunk before it reports its stop.
      await capture.endStretch();
      capture.release();
      self.updateState({ isRecording: false, isPaused: false, chunks: [] });
      try {
        audioPath = await self.stopSystemAudioRecording(stop.uploads ? accessToken : "");
      } catch (error) {
        // The video is still handed over, and kept.
        audioFailure = error;
      }
    } finally {
      released();
    }
    const videoPaths: string[] = [];
    const spans: [number, number][] = [];
    const chunkTimes: [number, number][][] = [];
    const frameTimes: [number, number][][] = [];
    const kept = () => [...videoPaths, audioPath].filter(Boolean);
    try {
      await self.saveStretches(capture, videoPaths, spans, chunkTimes, frameTimes);
    } catch (error) {
      if (audioFailure === null) audioFailure = error;
      else console.error("The hand-over failed too:", error);
    }
    if (audioFailure !== null) {
      const { message } = audioFailure instanceof Error ? audioFailure : { message: errorText(audioFailure) };
      throw new ScreenStopError(message, kept());
    }
    const [savedPath, ...laterPaths] = videoPaths;
    self.updateState({ recordingPath: savedPath });
    if (!audioPath || !savedPath) return { localFilePath: savedPath, isSummarizing: false, joinFailed: true, keptFiles: kept() };
    const outputFilename = self.generateCombinedFilename();
    const { uploads } = stop;
    if (uploads) stop.joining = outputFilename;
    try {
      const result = await self.combineAudioVideoAndUpload(
        { videoPath: savedPath, audioPath, laterVideoPaths: laterPaths },
        {
          outputFilename,
          // Uploads off: without an address the storage upload fails before it sends anything,
          // and without the summary's address no summary starts.
          storageApiBaseUrl: uploads ? STORAGE_API_BASE_URL : "",
          accessToken: uploads ? accessToken : "",
          summarizeApiBaseUrl: uploads ? SUMMARIZE_API_BASE_URL : undefined,
          videoSegments: spans,
          videoChunkTimes: chunkTimes,
          videoFrameTimes: frameTimes,
        },
      );
      self.updateState({ recordingPath: result.localFilePath });
      const { uploadsWithheld, ...answer } = result;
      return !uploads || uploadsWithheld === true ? { ...answer, uploadsOff: true } : answer;
    } catch (error) {
      console.error("Joining failed; the video files stay:", error);
      return { localFilePath: savedPath, isSummarizing: false, joinFailed: true, keptFiles: kept() };
    }
  }

  // Hands each stretch's chunks over into a file of its own, in order: recording-<stamp>.webm,
  // then recording-<stamp>-2.webm and so on, adding each finished file's path to `paths`, its
  // span to `spans`, its chunks' arrivals to `chunkTimes` and its frame counts to `frameTimes`.
  // The capture holds the chunks no longer, so a failed stretch does not stop the later ones: once
  // every stretch is tried, the hand-over fails with each failure's text. A stretch without chunks
  // gives no file.
  private static async saveStretches(
    capture: ScreenCapture,
    paths: string[],
    spans: [number, number][],
    chunkTimes: [number, number][][],
    frameTimes: [number, number][][],
  ): Promise<void> {
    const first = MediaRecorderService.generateFilename();
    const stretches = capture.takeStretches();
    // Nothing recorded: the hand-over of nothing fails as an empty file.
    if (stretches.length === 0) {
      paths.push(await MediaRecorderService.saveVideoRecording([], { filename: first }));
      return;
    }
    const failures: string[] = [];
    for (const [k, { blobs, span, chunkTimes: times, frameTimes: frames }] of stretches.entries()) {
      const filename = k === 0 ? first : first.replace(/\.webm$/, `-${k + 1}.webm`);
      try {
        paths.push(await MediaRecorderService.saveVideoRecording(blobs, { filename }));
        spans.push(span);
        chunkTimes.push(times);
        frameTimes.push(frames);
      } catch (error) {
        failures.push(error instanceof Error ? error.message : errorText(error));
      }
    }
    if (failures.length > 0) throw new Error(failures.join("; "));
  }

  static async saveVideoRecording(blobs: Blob[], options: { filename?: string } = {}): Promise<string> {
    const filename = options.filename ?? MediaRecorderService.generateFilename();
    try {
      const init = await invoke<InitVideoRecordingSaveResponse>("init_video_recording_save", { filename });
      console.log("Saving video recording:", init);
      const totalBatches = Math.ceil(blobs.length / BATCH_SIZE);
      for (let i = 0; i < blobs.length; i += BATCH_SIZE) {
        const chunks = await Promise.all(
          blobs.slice(i, i + BATCH_SIZE).map(async (blob) => new Uint8Array(await blob.arrayBuffer())),
        );
        await invoke("append_video_chunks", { filename, chunks, batchIndex: Math.floor(i / BATCH_SIZE), totalBatches });
      }
      return await invoke<string>("finalize_video_recording_save", { filename });
    } catch (error) {
      console.error("Failed to save video recording:", error);
      throw new Error(`Failed to save video recording: ${errorText(error)}`);
    }
  }

  static async combineAudioVideoAndUpload(
    paths: { videoPath: string; audioPath: string; laterVideoPaths?: string[] },
    options: CombineUploadOptions,
  ): Promise<CombineUploadResponse> {
    const outputFilename = options.outputFilename ?? MediaRecorderService.generateCombinedFilename();
    console.log("Combining audio and video (the upload runs in the background):", {
      videoPath: paths.videoPath,
      laterVideoPaths: paths.laterVideoPaths,
      audioPath: paths.audioPath,
      outputFilename,
    });
    const args: Record<string, unknown> = {
      videoPath: paths.videoPath,
      audioPath: paths.audioPath,
      outputFilename,
      storageApiBaseUrl: options.storageApiBaseUrl,
      accessToken: options.accessToken,
      summarizeApiBaseUrl: options.summarizeApiBaseUrl,
    };
    if (paths.laterVideoPaths?.length) args.laterVideoPaths = paths.laterVideoPaths;
    if (options.videoSegments?.length) args.videoSegments = options.videoSegments;
    if (options.videoChunkTimes?.length) args.videoChunkTimes = options.videoChunkTimes;
    if (options.videoFrameTimes?.length) args.videoFrameTimes = options.videoFrameTimes;
    const summary = options.summarizeApiBaseUrl?.trim() ? awaitSummary(options.accessToken) : null;
    try {
      const answer = await invoke<CombineUploadResponse>("combine_audio_video_and_upload", args);
      summary?.(answer?.isSummarizing === true);
      return answer;
    } catch (error) {
      summary?.(false);
      const message = `Failed to combine audio/video: ${errorText(error)}`;
      console.error(message);
      throw new Error(message);
    }
  }

  static async combineAudioVideo(paths: { videoPath: string; audioPath: string }, outputFilename?: string): Promise<string> {
    try {
      return await invoke<string>("combine_audio_video", {
        videoPath: paths.videoPath,
        audioPath: paths.audioPath,
        outputFilename: outputFilename ?? MediaRecorderService.generateCombinedFilename(),
      });
    } catch (error) {
      console.error("Failed to combine audio and video:", error);
      throw new Error(`Failed to combine audio and video: ${errorText(error)}`);
    }
  }

  // The same as the native screen recorder client's.
  static getDefaultRecordingPath(format = "mp4"): Promise<string> {
    return VideoRecorderService.getDefaultRecordingPath(format);
  }

  static checkSystemAudioAvailability(): Promise<SystemAudioAvailability> {
    return checkSystemAudio(MediaRecorderService.getAvailableAudioDevices);
  }

  static getAvailableAudioDevices(): Promise<string> {
    return VideoRecorderService.getAvailableAudioDevices();
  }

  static generateRecordingOptions(settings: RecordingOptionSettings): VideoRecordingOptions {
    return generateRecordingOptions(settings);
  }

  // Releases the capture of the recording that runs, if any.
  static cleanup(): void {
    MediaRecorderService.capture?.release();
    MediaRecorderService.capture = null;
  }

  static updateState(changes: Partial<MediaRecorderState>): void {
    MediaRecorderService.state = { ...MediaRecorderService.state, ...changes };
    for (const callback of MediaRecorderService.stateChangeCallbacks) callback(MediaRecorderService.state);
  }

  static generateFilename(): string {
    return freshFileName("recording-", ".webm");
  }

  static generateCombinedFilename(): string {
    return freshFileName("combined-recording-", ".mp4");
  }
}

// The page's screen recording: the screen and the microphone recorded in the web view in
// one-second chunks kept in memory, the native audio recorder beside it for the computer's
// sound, and at the stop the video handed to native code in batches, joined with the native WAV
// into an MP4 file and uploaded in the background.
import { STORAGE_API_BASE_URL, SUMMARIZE_API_BASE_URL } from "@/config/api";
import { getAccessToken } from "@/lib/accessToken";
import { errorText } from "@/lib/errorText";
import { invoke } from "@/lib/native";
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
  InitVideoRecordingSaveResponse,
  MediaRecorderOptions,
  MediaRecorderState,
  RecordingChunk,
  ScreenStopResponse,
  StopAndUploadRecordingResponse,
  VideoRecordingOptions,
} from "./types";
import { fileStamp, getSupportedMimeType, wallClockMs } from "./utils";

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

// A stop that failed, naming the local files that it finished before it failed.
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

export class MediaRecorderService {
  private static mediaRecorder: MediaRecorder | null = null;
  private static chunks: RecordingChunk[] = [];
  private static stream: MediaStream | null = null;
  private static state: MediaRecorderState = { ...initialState };
  private static stateChangeCallbacks: ((state: MediaRecorderState) => void)[] = [];
  // When the recorder ran, between its pauses, on the clock the native recorder uses too.
  private static videoSegments: [number, number][] = [];
  // Where in `chunks` each stretch between pauses begins. The web view's recorder delivers
  // nothing after a resume, so a pause ends the stretch's recorder and a resume starts a new one;
  // each stretch is a video file of its own, joined in order natively.
  private static stretchStarts: number[] = [];
  // The save of a capture that ended by itself; the caller's next stop answers with it.
  private static endedByItself: Promise<ScreenStopResponse> | null = null;

  static getState(): MediaRecorderState {
    return MediaRecorderService.state;
  }

  // Whether a capture runs (paused or not): what a stop would end. A recorder that runs counts
  // before its start event has arrived.
  static isCapturing(): boolean {
    const { mediaRecorder, state } = MediaRecorderService;
    return mediaRecorder !== null && (state.isRecording || mediaRecorder.state !== "inactive");
  }

  static async startRecording(options?: VideoRecordingOptions): Promise<void> {
    try {
      if (MediaRecorderService.state.isRecording) throw new Error("Recording is already in progress");
      await MediaRecorderService.startScreenAndMicrophoneAudioRecording(options);
      await MediaRecorderService.startSystemAudioRecording();
    } catch (error) {
      await MediaRecorderService.failStart(error);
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
      const stream = new MediaStream([...screen.getVideoTracks(), ...(microphone?.getAudioTracks().slice(0, 1) ?? [])]);
      MediaRecorderService.stream = stream;
      console.log("Media recorder options:", recorderOptions());
      MediaRecorderService.chunks = [];
      MediaRecorderService.videoSegments = [];
      MediaRecorderService.stretchStarts = [];
      MediaRecorderService.endedByItself = null;
      MediaRecorderService.startStretch();
    } catch (error) {
      await MediaRecorderService.failStart(error);
      throw error;
    }
  }

  // Starts a recorder over the capture's stream for the next stretch.
  private static startStretch() {
    const self = MediaRecorderService;
    const recorder = new MediaRecorder(self.stream!, recorderOptions());
    self.stretchStarts.push(self.chunks.length);
    self.mediaRecorder = recorder;
    self.installHandlers(recorder);
    recorder.start(CHUNK_INTERVAL_MS);
  }

  // Stops the stretch's recorder; resolves once it has delivered its last chunk.
  private static endStretch(recorder: MediaRecorder): Promise<void> {
    return new Promise((resolve) => {
      recorder.onstop = () => {
        MediaRecorderService.closeVideoSegment();
        resolve();
      };
      recorder.stop();
    });
  }

  private static installHandlers(recorder: MediaRecorder) {
    const self = MediaRecorderService;
    recorder.ondataavailable = (event: BlobEvent) => {
      if (!event.data || event.data.size === 0) return;
      self.chunks.push({ data: event.data, timestamp: Date.now(), index: self.chunks.length });
      self.updateState({ chunks: [...self.chunks] });
    };
    recorder.onstart = () => {
      self.videoSegments.push([wallClockMs(), Number.NaN]);
      if (self.stretchStarts.length === 1) self.updateState({ isRecording: true, isPaused: false, recordingTime: 0, error: undefined });
    };
    // The recorder ended by itself (the sharing was ended from the system, or it failed): what
    // it recorded is saved and joined as by a stop.
    recorder.onstop = () => {
      if (self.mediaRecorder !== recorder) return;
      console.log("The recorder stopped by itself; saving the recording");
      self.endedByItself = self.finishRecording();
      self.endedByItself.catch((error) => console.error("Failed to save the recording that ended by itself:", error));
    };
    recorder.onerror = (event: Event) => {
      console.error("Media recorder error:", event);
      self.updateState({ error: `Recording error: ${errorText((event as ErrorEvent).error ?? event)}` });
    };
  }

  private static closeVideoSegment() {
    const last = MediaRecorderService.videoSegments.at(-1);
    if (last && Number.isNaN(last[1])) last[1] = wallClockMs();
  }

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

  static async stopSystemAudioRecording(): Promise<string> {
    if (!MediaRecorderService.state.isAudioRecording) throw new Error("No audio recording in progress");
    try {
      // Signed out (a sign-out stops the recording after the token is gone), the WAV stops without
      // the upload command, which takes a token even with both uploads off.
      const answer = getAccessToken()?.trim()
        ? await AudioRecorderService.stopRecording({ allowSummarize: false, allowUploadToStorage: false })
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
    const recorder = MediaRecorderService.mediaRecorder;
    return !!recorder && typeof recorder.pause === "function" && typeof recorder.resume === "function";
  }

  static pauseRecording(): Promise<void> {
    return MediaRecorderService.switchPause(true);
  }

  static resumeRecording(): Promise<void> {
    return MediaRecorderService.switchPause(false);
  }

  // Pauses (paused true) or resumes the page recorder, then the native audio.
  private static async switchPause(paused: boolean): Promise<void> {
    const { mediaRecorder, state } = MediaRecorderService;
    const action = paused ? "pause" : "resume";
    if (!mediaRecorder || !state.isRecording) throw new Error(`No active recording to ${action}`);
    if (paused && state.isPaused) throw new Error("Recording is already paused");
    if (!paused && !state.isPaused) throw new Error("Recording is not paused");
    if (!MediaRecorderService.isPauseResumeSupported())
      throw new Error("Pause/resume functionality is not supported by this browser");
    try {
      if (paused) {
        await MediaRecorderService.endStretch(mediaRecorder);
        MediaRecorderService.updateState({ isPaused: true });
        await AudioRecorderService.pauseRecording();
      } else {
        MediaRecorderService.startStretch();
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
    const recorder = self.mediaRecorder;
    if (!recorder || !self.isCapturing()) return Promise.reject(new Error("No active recording to stop"));
    // Paused: the last stretch's recorder has stopped already.
    if (recorder.state === "inactive") return self.finishRecording(uploads);
    return new Promise((resolve, reject) => {
      // The recorder delivers its last chunk before this event.
      recorder.onstop = () => self.finishRecording(uploads).then(resolve, reject);
      recorder.stop();
    });
  }

  // Steps of a stop once the recorder has stopped: the native audio, the hand-over, the join.
  private static async finishRecording(uploads = true): Promise<ScreenStopResponse> {
    const self = MediaRecorderService;
    self.closeVideoSegment();
    self.updateState({ isRecording: false, isPaused: false });
    let audioPath = "";
    const videoPaths: string[] = [];
    try {
      audioPath = await self.stopSystemAudioRecording();
      await self.saveStretches(videoPaths);
      const [savedPath, ...laterPaths] = videoPaths;
      self.updateState({ recordingPath: savedPath });
      const kept = [...videoPaths, audioPath].filter(Boolean);
      if (!audioPath || !savedPath) return { localFilePath: savedPath, isSummarizing: false, joinFailed: true, keptFiles: kept };
      try {
        const result = await self.combineAudioVideoAndUpload(
          { videoPath: savedPath, audioPath, laterVideoPaths: laterPaths },
          {
            // Uploads off: without an address the storage upload fails before it sends anything,
            // and without the summary's address no summary starts.
            storageApiBaseUrl: uploads ? STORAGE_API_BASE_URL : "",
            accessToken: uploads ? (getAccessToken() ?? "") : "",
            summarizeApiBaseUrl: uploads ? SUMMARIZE_API_BASE_URL : undefined,
            videoSegments: self.videoSegments.filter(([start, end]) => end >= start),
          },
        );
        self.updateState({ recordingPath: result.localFilePath });
        return result;
      } catch (error) {
        console.error("Joining failed; the video files stay:", error);
        return { localFilePath: savedPath, isSummarizing: false, joinFailed: true, keptFiles: kept };
      }
    } catch (error) {
      const kept = [...videoPaths, audioPath].filter(Boolean);
      throw new ScreenStopError(error instanceof Error ? error.message : errorText(error), kept);
    } finally {
      self.cleanup();
    }
  }

  // Hands each stretch's chunks over into a file of its own, in order: recording-<stamp>.webm,
  // then recording-<stamp>-2.webm and so on, adding each finished file's path to `paths`. A stretch
  // without chunks gives no file.
  private static async saveStretches(paths: string[]): Promise<void> {
    const { chunks, stretchStarts } = MediaRecorderService;
    const first = MediaRecorderService.generateFilename();
    for (let k = 0; k < stretchStarts.length; k++) {
      const blobs = chunks.slice(stretchStarts[k], stretchStarts[k + 1] ?? chunks.length).map((chunk) => chunk.data);
      if (blobs.length === 0) continue;
      const filename = paths.length === 0 ? first : first.replace(/\.webm$/, `-${paths.length + 1}.webm`);
      paths.push(await MediaRecorderService.saveVideoRecording(blobs, { filename }));
    }
    // Nothing recorded: the hand-over of nothing fails as an empty file.
    if (paths.length === 0) paths.push(await MediaRecorderService.saveVideoRecording([], { filename: first }));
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
  ): Promise<StopAndUploadRecordingResponse> {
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
    try {
      return await invoke<StopAndUploadRecordingResponse>("combine_audio_video_and_upload", args);
    } catch (error) {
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

  static cleanup(): void {
    MediaRecorderService.stream?.getTracks().forEach((track) => track.stop());
    MediaRecorderService.stream = null;
    MediaRecorderService.mediaRecorder = null;
  }

  static updateState(changes: Partial<MediaRecorderState>): void {
    MediaRecorderService.state = { ...MediaRecorderService.state, ...changes };
    for (const callback of MediaRecorderService.stateChangeCallbacks) callback(MediaRecorderService.state);
  }

  static generateFilename(): string {
    return `recording-${fileStamp()}.webm`;
  }

  static generateCombinedFilename(): string {
    return `combined-recording-${fileStamp()}.mp4`;
  }
}

import type { StopAndUploadRecordingResponse } from "@/services/audioRecorder/types";
import type { VideoRecordingOptions } from "@/services/videoRecorder";

export type { StopAndUploadRecordingResponse, VideoRecordingOptions };

// What a screen stop answers: the joined MP4 whose uploads have started (none with `uploadsOff`)
// or, when the join failed, the saved video with `joinFailed` set and `keptFiles` naming the video
// and the WAV that stay.
export interface ScreenStopResponse extends StopAndUploadRecordingResponse {
  joinFailed?: boolean;
  keptFiles?: string[];
  uploadsOff?: boolean;
}

export interface RecordingChunk {
  data: Blob;
  // Milliseconds since the epoch at its arrival, on the clock of the stretches' spans.
  timestamp: number;
  index: number;
}

export interface MediaRecorderState {
  isRecording: boolean;
  isPaused: boolean;
  recordingTime: number;
  chunks: RecordingChunk[];
  error?: string;
  recordingPath?: string;
  isAudioRecording: boolean;
  audioRecordingProcessId?: number;
  audioRecordingPath?: string;
}

export interface MediaRecorderOptions {
  videoBitsPerSecond?: number;
  audioBitsPerSecond?: number;
  mimeType?: string;
  videoWidth?: number;
  videoHeight?: number;
  frameRate?: number;
  includeSystemAudio?: boolean;
  includeMicrophoneAudio?: boolean;
}

// What combine_audio_video_and_upload answers: `uploadsWithheld` when the join was asked to start
// no upload before it had started them.
export interface CombineUploadResponse extends StopAndUploadRecordingResponse {
  uploadsWithheld?: boolean;
}

export interface CombineUploadOptions {
  outputFilename?: string;
  storageApiBaseUrl: string;
  accessToken: string;
  summarizeApiBaseUrl?: string;
  // When the page's recorder ran, between its pauses: [start, end] in wall-clock milliseconds.
  videoSegments?: [number, number][];
  // When each stretch's chunks arrived: per stretch, [bytes of its file up to the chunk's end,
  // wall-clock milliseconds of the arrival].
  videoChunkTimes?: [number, number][][];
  // How many frames of the screen the page had counted by when, while each stretch recorded: per
  // stretch, [frames, wall-clock milliseconds].
  videoFrameTimes?: [number, number][][];
}

// The answer of init_video_recording_save; the page only logs it.
export interface InitVideoRecordingSaveResponse {
  chunk_size: number;
  path: string;
}

// The records of the recording context, and the recording state at mount.
import type { DeviceCheckResult } from "@/services/audioRecorder";
import type { AudioDevice, AudioRecorderError, RecordingSettings, UIRecordingSettings } from "@/types/audio";
import type { CaptureEnded } from "./runningRecording";

export type { CaptureEnded };

export interface RecordingState {
  isRecording: boolean;
  isPaused: boolean;
  isStarting: boolean;
  isStopping: boolean;
  // A pause or a resume is under way.
  isSwitchingPause: boolean;
  recordingTime: number;
  currentDevice?: AudioDevice;
  recordingPath?: string;
  error?: AudioRecorderError;
  availableDevices: AudioDevice[];
  hasSystemDevice: boolean;
  isVideoRecording: boolean;
  audioLevel: number;
  maxAudioLevel: number;
  samplesProcessed: number;
  recorderType?: "audioRecorder" | "mediaRecorder" | "videoRecorder";
  // After a failed stop, the local files that it finished; cleared by the next start or stop.
  keptFiles?: string[];
  // The native sound capture ended by itself while the recording ran; cleared by the next start
  // or stop.
  captureEnded?: CaptureEnded;
}

export interface TrackingProgress {
  success?: boolean;
  inProgress?: boolean;
  finished?: boolean;
  progress?: number;
}

export interface SummaryData {
  statusConvert: { isConverting: boolean; trackingKey: string };
}

export interface SummarizingState {
  isSummarizing?: boolean;
  error?: string;
  status?: "SUMMARIZING" | "FAILED" | "COMPLETED";
  data?: SummaryData;
  trackingStatus?: TrackingProgress;
}

export interface SummarizingEvent {
  status: "SUMMARIZING" | "FAILED";
  data?: SummaryData;
  error?: string;
}

// The panel's settings that a screen recording takes.
export type ScreenSettings = Pick<UIRecordingSettings, "videoQuality" | "audioSource">;

// What became of a stopped recording: its uploads started, none for want of a signed-in user, or
// none because the screen's video and the sound could not be joined.
export type StopOutcome = "uploaded" | "signedOut" | "joinFailed";

// What a stop leaves: the finished file, what became of it, and the local files that stay (the
// video and the WAV when the join failed). An audio stop also says how many seconds of sound the
// file holds and whether the capture had ended before the stop, when the native side tells.
export interface StoppedRecording {
  localFilePath: string;
  outcome: StopOutcome;
  keptFiles: string[];
  recordedSeconds?: number;
  captureEndedEarly?: boolean;
}

export interface RecordingContextType {
  recordingState: RecordingState;
  summarizingState: SummarizingState;
  setIsRecording: (isRecording: boolean) => void;
  setIsPaused: (isPaused: boolean) => void;
  setRecordingTime: (seconds: number) => void;
  setError: (error: AudioRecorderError | undefined) => void;
  incrementRecordingTime: () => void;
  updateRecordingState: (fields: Partial<RecordingState>) => void;
  startSystemAudioRecording: (settings?: RecordingSettings, screenSettings?: ScreenSettings) => Promise<void>;
  stopSystemAudioRecording: () => Promise<StoppedRecording>;
  pauseSystemAudioRecording: () => Promise<void>;
  resumeSystemAudioRecording: () => Promise<void>;
  checkAudioDevices: () => Promise<DeviceCheckResult>;
  updateAudioLevels: () => Promise<void>;
  resetAudioLevels: () => Promise<void>;
  debugAudioRecordingStatus: () => Promise<string>;
  forceCleanupAudioStreams: () => Promise<void>;
  clearDeviceCache: () => Promise<void>;
  resetRecordingState: () => void;
}

export const initialRecordingState: RecordingState = {
  isRecording: false,
  isPaused: false,
  isStarting: false,
  isStopping: false,
  isSwitchingPause: false,
  recordingTime: 0,
  availableDevices: [],
  hasSystemDevice: false,
  isVideoRecording: false,
  audioLevel: 0,
  maxAudioLevel: 0,
  samplesProcessed: 0,
};

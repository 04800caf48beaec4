import type { AudioDevice } from "@/types/audio";

export interface StopAndUploadRecordingResponse {
  localFilePath: string;
  // Null from stop_system_audio_recording, which uploads nothing; callers read null as false.
  isSummarizing: boolean | null;
  // Whether the capture had ended by itself before the stop, and the seconds of sound the file
  // holds; absent from older answers.
  captureEndedEarly?: boolean;
  recordedSeconds?: number;
}

export interface StopAndUploadParams {
  storageApiBaseUrl: string;
  accessToken: string;
  fileName?: string;
  summarizeApiBaseUrl?: string;
  allowSummarize?: boolean;
  allowUploadToStorage?: boolean;
}

export interface StopOptions {
  allowSummarize?: boolean;
  allowUploadToStorage?: boolean;
}

export interface DeviceCheckResult {
  hasSystemDevice: boolean;
  devices: AudioDevice[];
  recommendedDevice?: AudioDevice;
}

export interface RecordingPathInfo {
  defaultDirectory: string;
  sampleFilename: string;
  isWritable: boolean;
}

import type { AudioDevice } from "@/types/audio";

export interface StopAndUploadRecordingResponse {
  localFilePath: string;
  // Null from stop_system_audio_recording, which uploads nothing; callers read null as false.
  isSummarizing: boolean | null;
  // From the audio stops: whether the capture ended before the stop (the source gone, the file
  // full), and the length of sound the file holds, in seconds.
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
  // The token of the sign-in that made the recording; the current one when absent.
  accessToken?: string;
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

// Records that cross with the native audio recorder, and the panel's settings record.

export interface AudioDevice {
  name: string;
  index: number;
}

// What start_system_audio_recording takes; the page always sends exactly these three fields.
export interface RecordingSettings {
  sample_rate: number;
  channels: number;
  format: string;
}

export interface UIRecordingSettings {
  audioSource: string;
  videoQuality: string;
  format: string;
  noiseReduction: boolean;
  autoGainControl: boolean;
  recordSystemAudio: boolean;
}

export const AudioRecorderError = {
  NO_DEVICES: "NO_DEVICES",
  DEVICE_NOT_FOUND: "DEVICE_NOT_FOUND",
  PERMISSION_DENIED: "PERMISSION_DENIED",
  RECORDING_START_FAILED: "RECORDING_START_FAILED",
  RECORDING_STOP_FAILED: "RECORDING_STOP_FAILED",
  STREAM_CREATION_FAILED: "STREAM_CREATION_FAILED",
  FILE_SAVE_FAILED: "FILE_SAVE_FAILED",
  FFMPEG_NOT_AVAILABLE: "FFMPEG_NOT_AVAILABLE",
  CAPTURE_ENDED: "CAPTURE_ENDED",
} as const;
export type AudioRecorderError = (typeof AudioRecorderError)[keyof typeof AudioRecorderError];

// The page's client of the native screen recorder and of the ffmpeg diagnostics. The recording
// flow uses only `generateRecordingOptions`; the rest wraps one native command each.
import { FFMPEG_DOWNLOAD_URL } from "@/config/app";
import { errorText } from "@/lib/errorText";
import { invoke } from "@/lib/native";
import type { UIRecordingSettings } from "@/types/audio";

export interface VideoRecordingOptions {
  screen_index?: number;
  audio_device_index?: number;
  fps?: number;
  crf?: number;
  // A volume multiplier: 1.0 unchanged, 2.0 double, 0.5 half.
  audio_volume?: number;
}

// The panel's two settings that choose the options, and a volume that, when given, replaces the chosen one.
export type RecordingOptionSettings = Pick<UIRecordingSettings, "videoQuality" | "audioSource"> & {
  audioVolume?: number;
};

export interface SystemAudioAvailability {
  hasSystemAudio: boolean;
  availableDevices: string;
  recommendation: string;
}

const QUALITY: Record<string, { fps: number; crf: number }> = {
  "720p": { fps: 30, crf: 25 },
  "1080p": { fps: 30, crf: 23 },
  "1440p": { fps: 30, crf: 20 },
  "4k": { fps: 30, crf: 18 },
};

export const SYSTEM_AUDIO_NAMES = [
  "BlackHole",
  "VB-Audio Virtual Cable",
  "Microsoft Teams Audio",
  "Stereo Mix",
  "What U Hear",
  "Loopback",
  "SoundFlower",
  "Multi-Output Device",
];

// Runs `cmd`; on failure logs and throws `prefix` + the failure.
async function call<T>(cmd: string, args: Record<string, unknown>, prefix: string): Promise<T> {
  try {
    return await invoke<T>(cmd, args);
  } catch (error) {
    console.error(`${prefix}`, error);
    throw new Error(`${prefix}: ${errorText(error)}`);
  }
}

// The settings panel's choices as native screen-recorder options.
export function generateRecordingOptions(settings: RecordingOptionSettings): VideoRecordingOptions {
  const row = Object.hasOwn(QUALITY, settings.videoQuality) ? QUALITY[settings.videoQuality] : QUALITY["1080p"];
  let volume = 2.0;
  if (settings.audioSource === "microphone") volume = 1.5;
  if (settings.audioSource === "system") volume = 2.5;
  if (typeof settings.audioVolume === "number") volume = settings.audioVolume;
  return { screen_index: 1, audio_device_index: 0, fps: row.fps, crf: row.crf, audio_volume: volume };
}

// Whether a device listing names a system-audio device; the whole text counts.
export function systemAudioAvailability(listing: string): SystemAudioAvailability {
  const lower = listing.toLowerCase();
  const hasSystemAudio = SYSTEM_AUDIO_NAMES.some((name) => lower.includes(name.toLowerCase()));
  return {
    hasSystemAudio,
    availableDevices: listing,
    recommendation: hasSystemAudio
      ? ""
      : "For system audio capture, install BlackHole virtual audio driver or similar. See SYSTEM_AUDIO_SETUP.md for instructions.",
  };
}

const UNCHECKED_SYSTEM_AUDIO: SystemAudioAvailability = {
  hasSystemAudio: false,
  availableDevices: "",
  recommendation: "Unable to check audio devices. Install BlackHole virtual audio driver for system audio capture.",
};

// The verdict over the listing that `list` reads; a fallback record when it cannot be read.
export async function checkSystemAudio(list: () => Promise<string>): Promise<SystemAudioAvailability> {
  try {
    return systemAudioAvailability(await list());
  } catch (error) {
    console.error("Failed to check system audio availability:", error);
    return UNCHECKED_SYSTEM_AUDIO;
  }
}

export class VideoRecorderService {
  static async startRecording(outputPath: string, options?: VideoRecordingOptions): Promise<void> {
    try {
      console.log("FFmpeg:", await VideoRecorderService.testFFmpeg());
      const args: Record<string, unknown> = { outputPath };
      if (options !== undefined) args.options = options;
      await invoke("start_native_screen_audio_recording", args);
    } catch (error) {
      console.error("Failed to start video recording:", error);
      const message = errorText(error);
      if (["ffmpeg", "FFmpeg", "command not found", "No such file"].some((s) => message.includes(s))) {
        throw new Error(
          `FFmpeg is not installed or not available in PATH. Please install FFmpeg to enable video recording. Visit ${FFMPEG_DOWNLOAD_URL} for installation instructions.`,
        );
      }
      throw new Error(`Failed to start video recording: ${message}`);
    }
  }

  static stopRecording(): Promise<string> {
    return call("stop_native_screen_audio_recording", {}, "Failed to stop video recording");
  }

  static async stopAndUploadRecording(params: {
    storageApiBaseUrl: string;
    accessToken: string;
    fileName?: string;
  }): Promise<string> {
    if (!params.storageApiBaseUrl?.trim()) {
      console.warn("[stopAndUploadRecording] storageApiBaseUrl is missing");
      throw new Error("storageApiBaseUrl is required");
    }
    if (!params.accessToken?.trim()) {
      console.warn("[stopAndUploadRecording] accessToken is missing");
      throw new Error("accessToken is required");
    }
    console.log("Stopping and uploading video recording:", {
      storageApiBaseUrl: params.storageApiBaseUrl,
      accessTokenLength: params.accessToken.length,
      fileName: params.fileName,
    });
    const args: Record<string, unknown> = { storageApiBaseUrl: params.storageApiBaseUrl, accessToken: params.accessToken };
    if (params.fileName !== undefined) args.fileName = params.fileName;
    return call("stop_and_upload_native_screen_audio_recording", args, "Failed to stop and upload video recording");
  }

  static async isRecording(): Promise<boolean> {
    try {
      return await invoke<boolean>("is_native_video_recording");
    } catch (error) {
      console.error("Failed to check video recording status:", error);
      return false;
    }
  }

  static async getDefaultRecordingPath(format = "mp4"): Promise<string> {
    try {
      const { AudioRecorderService } = await import("@/services/audioRecorder");
      return await AudioRecorderService.getDefaultRecordingPath(format);
    } catch (error) {
      console.error("Failed to get default video recording path:", error);
      throw new Error(`Failed to get default video recording path: ${errorText(error)}`);
    }
  }

  static checkSystemAudioAvailability(): Promise<SystemAudioAvailability> {
    return checkSystemAudio(VideoRecorderService.getAvailableAudioDevices);
  }

  static getAvailableAudioDevices(): Promise<string> {
    return call("get_available_audio_devices", {}, "Failed to get audio devices");
  }

  static testFFmpeg(): Promise<string> {
    return call("test_ffmpeg_command", {}, "FFmpeg test failed");
  }

  static async isFFmpegAvailable(): Promise<boolean> {
    try {
      await VideoRecorderService.testFFmpeg();
      return true;
    } catch (error) {
      console.warn("FFmpeg is not available:", error);
      return false;
    }
  }

  static debugFFmpegPath(): Promise<string> {
    return call("debug_ffmpeg_path", {}, "Failed to debug FFmpeg path");
  }

  static generateRecordingOptions(settings: RecordingOptionSettings): VideoRecordingOptions {
    return generateRecordingOptions(settings);
  }
}

import { STORAGE_API_BASE_URL, SUMMARIZE_API_BASE_URL } from "@/config/api";
import { getAccessToken } from "@/lib/accessToken";
import { errorText } from "@/lib/errorText";
import { invoke } from "@/lib/native";
import { awaitSummary } from "@/lib/summaryEvents";
import type { AudioDevice, RecordingSettings } from "@/types/audio";
import type {
  DeviceCheckResult,
  RecordingPathInfo,
  StopAndUploadParams,
  StopAndUploadRecordingResponse,
  StopOptions,
} from "./types";

export type * from "./types";

// Name fragments that make an input device a system-audio device for the page.
export const systemDeviceNames = [
  "BlackHole",
  "VB-Audio Virtual Cable",
  "Stereo Mix",
  "What U Hear",
  "Loopback",
  "SoundFlower",
  "Multi-Output Device",
  "PulseAudio",
  "Macbook Pro Microphone",
  "Microsoft Teams Audio",
  "Microphone",
  "Audio",
];

export const DEFAULT_RECORDING_SETTINGS: RecordingSettings = { sample_rate: 44100, channels: 2, format: "wav" };

// Runs `cmd`; on failure logs "Failed to <what>:" and throws `thrown`, followed by ": " and the
// failure when `withCause`.
async function call<T>(cmd: string, args: Record<string, unknown>, what: string, withCause = true): Promise<T> {
  try {
    return await invoke<T>(cmd, args);
  } catch (error) {
    console.error(`Failed to ${what}:`, error);
    throw new Error(withCause ? `Failed to ${what}: ${errorText(error)}` : `Failed to ${what}`);
  }
}

// Runs `cmd`; on failure logs and answers `fallback`.
async function callOr<T>(cmd: string, what: string, fallback: T): Promise<T> {
  try {
    return await invoke<T>(cmd);
  } catch (error) {
    console.error(`Failed to ${what}:`, error);
    return fallback;
  }
}

function pageFilename(format: string): string {
  return `recording-${new Date().toISOString().replace(/[:.]/g, "-")}.${format.toLowerCase()}`;
}

export class AudioRecorderService {
  static getAudioDevices(): Promise<AudioDevice[]> {
    return call("get_audio_devices", {}, "get audio devices", false);
  }

  static findSystemAudioDevice(): Promise<AudioDevice> {
    return call("find_system_audio_device", {}, "find system audio device", false);
  }

  // Answers the file recorded into: `outputPath`, or where that name is taken, the first free one after it.
  static startRecording(outputPath: string, settings: RecordingSettings = DEFAULT_RECORDING_SETTINGS): Promise<string> {
    return call("start_system_audio_recording", { outputPath, settings }, "start recording");
  }

  static async stopRecording(options: StopOptions = {}): Promise<StopAndUploadRecordingResponse> {
    const accessToken = options.accessToken ?? getAccessToken() ?? "";
    console.log("Summary service:", SUMMARIZE_API_BASE_URL);
    try {
      return await AudioRecorderService.stopAndUploadRecording({
        storageApiBaseUrl: STORAGE_API_BASE_URL,
        accessToken,
        summarizeApiBaseUrl: SUMMARIZE_API_BASE_URL,
        allowSummarize: options.allowSummarize ?? false,
        allowUploadToStorage: options.allowUploadToStorage ?? false,
      });
    } catch (error) {
      console.error("Failed to stop recording:", error);
      throw new Error(`Failed to stop recording: ${errorText(error)}`);
    }
  }

  // Stops and finalizes the file without any upload (stop_system_audio_recording).
  static stopRecordingLocally(): Promise<StopAndUploadRecordingResponse> {
    return call("stop_system_audio_recording", {}, "stop recording");
  }

  static async stopAndUploadRecording(params: StopAndUploadParams): Promise<StopAndUploadRecordingResponse> {
    if (!params.storageApiBaseUrl?.trim()) {
      console.warn("Stop and upload refused: no storage address");
      throw new Error("storageApiBaseUrl is required");
    }
    if (!params.accessToken?.trim()) {
      console.warn("Stop and upload refused: no access token");
      throw new Error("accessToken is required");
    }
    console.log("Stopping and uploading recording:", {
      storageApiBaseUrl: params.storageApiBaseUrl,
      accessTokenLength: params.accessToken.length,
      fileName: params.fileName,
    });
    const args: Record<string, unknown> = {
      storageApiBaseUrl: params.storageApiBaseUrl,
      accessToken: params.accessToken,
      summarizeApiBaseUrl: params.summarizeApiBaseUrl,
      allowSummarize: params.allowSummarize,
      allowUploadToStorage: params.allowUploadToStorage,
    };
    if (params.fileName !== undefined) args.fileName = params.fileName;
    for (const key of Object.keys(args)) if (args[key] === undefined) delete args[key];
    const summary = params.allowSummarize && params.summarizeApiBaseUrl?.trim() ? awaitSummary(params.accessToken) : null;
    try {
      const answer = await call<StopAndUploadRecordingResponse>("stop_and_upload_system_audio_recording", args, "stop and upload recording");
      summary?.(answer?.isSummarizing === true);
      return answer;
    } catch (error) {
      summary?.(false);
      throw error;
    }
  }

  static async pauseRecording(): Promise<void> {
    await call("pause_system_audio_recording", {}, "pause recording");
  }

  static async resumeRecording(): Promise<void> {
    await call("resume_system_audio_recording", {}, "resume recording");
  }

  static isRecording(): Promise<boolean> {
    return callOr("is_system_audio_recording", "check recording status", false);
  }

  static async generateRecordingFilename(format = "mp3"): Promise<string> {
    try {
      return await invoke<string>("generate_recording_filename", { format });
    } catch (error) {
      console.error("Failed to generate recording filename:", error);
      return pageFilename(format);
    }
  }

  static getDefaultRecordingsDirectory(): Promise<string> {
    return call("get_default_recordings_directory", {}, "get default recordings directory", false);
  }

  static prepareRecordingPath(path: string): Promise<string> {
    return call("prepare_recording_path", { path }, "prepare recording path");
  }

  static async getDefaultRecordingPath(format = "wav"): Promise<string> {
    try {
      return await invoke<string>("get_default_recording_path", { format });
    } catch (error) {
      console.error("Failed to get default recording path:", error);
      const filename = await AudioRecorderService.generateRecordingFilename(format);
      const directory = await AudioRecorderService.getDefaultRecordingsDirectory();
      return AudioRecorderService.prepareRecordingPath(`${directory}/${filename}`);
    }
  }

  static async getRecordingPathInfo(format = "wav"): Promise<RecordingPathInfo> {
    let defaultDirectory: string;
    try {
      defaultDirectory = await AudioRecorderService.getDefaultRecordingsDirectory();
    } catch (error) {
      console.error("Failed to get recording path info:", error);
      throw new Error("Failed to get recording path info");
    }
    const sampleFilename = await AudioRecorderService.generateRecordingFilename(format);
    let isWritable = true;
    try {
      await AudioRecorderService.prepareRecordingPath(`${defaultDirectory}/${sampleFilename}`);
    } catch {
      isWritable = false;
    }
    return { defaultDirectory, sampleFilename, isWritable };
  }

  static async checkVirtualAudioDevices(): Promise<DeviceCheckResult> {
    try {
      const devices = await AudioRecorderService.getAudioDevices();
      const recommendedDevice = await AudioRecorderService.findSystemAudioDevice();
      const fragments = systemDeviceNames.map((name) => name.toLowerCase());
      const hasSystemDevice = devices.some((d) => fragments.some((f) => d.name.toLowerCase().includes(f)));
      return { hasSystemDevice, devices, recommendedDevice };
    } catch (error) {
      console.error("Failed to check virtual audio devices:", error);
      return { hasSystemDevice: false, devices: [] };
    }
  }

  static getAudioLevel(): Promise<number> {
    return callOr("get_audio_level", "get audio level", 0);
  }

  static getMaxAudioLevel(): Promise<number> {
    return callOr("get_max_audio_level", "get max audio level", 0);
  }

  static getSamplesProcessed(): Promise<number> {
    return callOr("get_samples_processed", "get samples processed", 0);
  }

  static async resetAudioLevels(): Promise<void> {
    await callOr("reset_recording_counters", "reset audio levels", null);
  }

  static async resetRecordingCounters(): Promise<void> {
    await callOr("reset_recording_counters", "reset recording counters", null);
  }

  static debugAudioRecordingStatus(): Promise<string> {
    return call("debug_audio_recording_status", {}, "debug audio recording status");
  }

  static async forceCleanupAudioStreams(): Promise<void> {
    await call("force_cleanup_audio_streams", {}, "force cleanup audio streams");
  }

  static testAudioDeviceDetection(): Promise<string> {
    return call("test_audio_device_detection", {}, "test audio device detection");
  }

  static async clearDeviceCache(): Promise<void> {
    await call("clear_audio_device_cache", {}, "clear device cache");
  }

  static getAudioRecorderState(): Promise<string> {
    return call("get_audio_recorder_state", {}, "get audio recorder state");
  }
}

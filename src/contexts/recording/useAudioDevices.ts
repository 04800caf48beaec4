// The input-device check and the level readings of the native audio recorder, and its
// diagnostics, each writing what it learns into the recording state.
import { useCallback } from "react";
import { AudioRecorderService } from "@/services/audioRecorder";
import { AudioRecorderError } from "@/types/audio";
import type { RecordingState } from "./state";

function rethrowing<T>(what: string, run: () => Promise<T>): () => Promise<T> {
  return async () => {
    try {
      return await run();
    } catch (error) {
      console.error(`Failed to ${what}:`, error);
      throw error;
    }
  };
}

export const debugAudioRecordingStatus = rethrowing(
  "debug audio recording status",
  AudioRecorderService.debugAudioRecordingStatus,
);
export const forceCleanupAudioStreams = rethrowing("force cleanup audio streams", AudioRecorderService.forceCleanupAudioStreams);
export const clearDeviceCache = rethrowing("clear device cache", AudioRecorderService.clearDeviceCache);

export function useAudioDevices(update: (fields: Partial<RecordingState>) => void) {
  const checkAudioDevices = useCallback(async () => {
    try {
      await AudioRecorderService.clearDeviceCache();
    } catch (error) {
      console.error("Failed to check audio devices:", error);
      update({ error: AudioRecorderError.DEVICE_NOT_FOUND });
      throw error;
    }
    const result = await AudioRecorderService.checkVirtualAudioDevices();
    console.log("Audio device check:", result);
    update({
      availableDevices: result.devices,
      hasSystemDevice: result.hasSystemDevice,
      currentDevice: result.recommendedDevice,
      error: undefined,
    });
    return result;
  }, [update]);

  const updateAudioLevels = useCallback(async () => {
    const [audioLevel, maxAudioLevel, samplesProcessed] = await Promise.all([
      AudioRecorderService.getAudioLevel(),
      AudioRecorderService.getMaxAudioLevel(),
      AudioRecorderService.getSamplesProcessed(),
    ]);
    update({ audioLevel, maxAudioLevel, samplesProcessed });
  }, [update]);

  const resetAudioLevels = useCallback(async () => {
    await AudioRecorderService.resetRecordingCounters();
    update({ audioLevel: 0, maxAudioLevel: 0, samplesProcessed: 0 });
  }, [update]);

  return { checkAudioDevices, updateAudioLevels, resetAudioLevels };
}

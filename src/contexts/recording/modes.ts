// The two recording modes behind one shape: what a stop answers, and pause and resume.
import { getAccessToken } from "@/lib/accessToken";
import { AudioRecorderService } from "@/services/audioRecorder";
import { MediaRecorderService } from "@/services/mediaRecorder";
import { VideoRecorderService } from "@/services/videoRecorder";
import type { ScreenSettings, StoppedRecording } from "./state";

export type ModeStop = StoppedRecording & { isSummarizing: boolean };

// Screen mode: the page's own screen capture beside the native audio (MediaRecorderService).
// A stop answers the joined MP4 whose uploads have started, or the saved video when the join failed.
export const screenMode = {
  async start(settings: ScreenSettings): Promise<void> {
    await MediaRecorderService.startRecording(VideoRecorderService.generateRecordingOptions(settings));
  },
  async stop(): Promise<ModeStop> {
    const answer = await MediaRecorderService.stopRecording();
    return {
      localFilePath: answer.localFilePath,
      uploaded: answer.localFilePath.toLowerCase().endsWith(".mp4"),
      isSummarizing: answer.isSummarizing === true,
    };
  },
  pause: () => MediaRecorderService.pauseRecording(),
  resume: () => MediaRecorderService.resumeRecording(),
};

// Audio mode: the native audio recorder alone. Without a token it still stops and finalizes
// the file, and uploads nothing.
export const audioMode = {
  async stop(): Promise<ModeStop> {
    if (!getAccessToken()?.trim()) {
      const answer = await AudioRecorderService.stopRecordingLocally();
      return { localFilePath: answer.localFilePath, uploaded: false, isSummarizing: false };
    }
    const answer = await AudioRecorderService.stopRecording({ allowSummarize: true, allowUploadToStorage: true });
    return { localFilePath: answer.localFilePath, uploaded: true, isSummarizing: answer.isSummarizing === true };
  },
  pause: () => AudioRecorderService.pauseRecording(),
  resume: () => AudioRecorderService.resumeRecording(),
};

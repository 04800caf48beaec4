import type { RefObject } from "react";
import { useNativeEvent } from "@/hooks/useNativeEvent";
import { AudioRecorderError } from "@/types/audio";
import { runningRecording, type CaptureEnded } from "./runningRecording";
import type { RecordingState } from "./state";

// Sent once by the native side when its sound capture ends by itself before STOP.
export const AUDIO_CAPTURE_ENDED_EVENT = "audio-capture-ended";

function captureEndedOf(payload: unknown): CaptureEnded {
  const { error, recordedSeconds } = (payload ?? {}) as { error?: unknown; recordedSeconds?: unknown };
  return {
    error: typeof error === "string" && error.trim() !== "" ? error : "The sound capture ended",
    recordedSeconds:
      typeof recordedSeconds === "number" && Number.isFinite(recordedSeconds) ? Math.max(0, recordedSeconds) : 0,
  };
}

// What the panel shows of a capture that ended: the error box, and in audio mode a clock that
// stands at the sound recorded (a screen recording's picture goes on).
export function captureEndedFields(ended: CaptureEnded, video: boolean): Partial<RecordingState> {
  const fields: Partial<RecordingState> = { captureEnded: ended, error: AudioRecorderError.CAPTURE_ENDED };
  if (!video) fields.recordingTime = Math.floor(ended.recordedSeconds);
  return fields;
}

// The recording that runs remembers a capture that ended early, and the provider's panel shows it
// at once.
export function useCaptureEnded(
  stateRef: RefObject<RecordingState>,
  update: (fields: Partial<RecordingState>) => void,
): void {
  useNativeEvent<unknown>(AUDIO_CAPTURE_ENDED_EVENT, (e) => {
    const ended = captureEndedOf(e.payload);
    console.warn(`The sound capture ended after ${ended.recordedSeconds} s: ${ended.error}`);
    runningRecording.captureEnded(ended);
    const state = stateRef.current;
    if (state.isRecording && !state.isStopping) update(captureEndedFields(ended, state.isVideoRecording));
  });
}

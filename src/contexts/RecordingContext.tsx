// The recording workflow of one page: the recording state, both recording modes behind the
// start, pause, resume and stop actions, and the summary that follows each recording. The clock,
// the take-up of a running recording, the summary tracking and the device actions are hooks
// beside it, in ./recording, with the records, the two modes and the page's memory of the
// recording that runs.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";
import { getAccessToken } from "@/lib/accessToken";
import { AudioRecorderService, type DeviceCheckResult } from "@/services/audioRecorder";
import { MediaRecorderService, ScreenStopError } from "@/services/mediaRecorder";
import { AudioRecorderError, type RecordingSettings } from "@/types/audio";
import { useAuth } from "./AuthContext";
import { audioMode, screenMode, type ModeStop } from "./recording/modes";
import { runningRecording } from "./recording/runningRecording";
import {
  initialRecordingState,
  type RecordingContextType,
  type RecordingState,
  type ScreenSettings,
  type StoppedRecording,
} from "./recording/state";
import {
  clearDeviceCache,
  debugAudioRecordingStatus,
  forceCleanupAudioStreams,
  useAudioDevices,
} from "./recording/useAudioDevices";
import { useCaptureEnded } from "./recording/useCaptureEnded";
import { useOneAtATime } from "./recording/useOneAtATime";
import { useRecordingClock } from "./recording/useRecordingClock";
import { useRunningRecordingTakeUp } from "./recording/useRunningRecordingTakeUp";
import { useSummaryTracking } from "./recording/useSummaryTracking";

export type * from "./recording/state";
export { initialRecordingState } from "./recording/state";
export {
  COMPLETED_SUMMARY_MS,
  STATUS_CHECK_INTERVAL_MS,
  SUMMARIZE_STATUS_EVENT,
  SUMMARY_FAILED_TEXT,
  SUMMARY_SIGN_IN_ENDED_TEXT,
  SUMMARY_UNTRACKED_TEXT,
  trackingKeyOf,
} from "./recording/useSummaryTracking";

const DEFAULT_SETTINGS: RecordingSettings = { sample_rate: 0, channels: 2, format: "wav" };

class StartFailure extends Error {
  constructor(
    message: string,
    readonly code: AudioRecorderError,
  ) {
    super(message);
  }
}

// A recording that has just started, in screen mode or in audio mode.
function started(path: string, screen: boolean): Partial<RecordingState> {
  return {
    isRecording: true,
    isPaused: false,
    isStarting: false,
    recordingTime: 0,
    recordingPath: path,
    isVideoRecording: screen,
    error: undefined,
    keptFiles: undefined,
    captureEnded: undefined,
    recorderType: screen ? "mediaRecorder" : "audioRecorder",
  };
}

// What every end of a recording, a failed start included, clears.
const ENDED = {
  isRecording: false,
  isPaused: false,
  isStopping: false,
  isVideoRecording: false,
  recordingTime: 0,
  captureEnded: undefined,
} as const satisfies Partial<RecordingState>;

const RecordingContext = createContext<RecordingContextType | undefined>(undefined);

// `takeUpRunning`: at mount, take up a recording that still runs (the meeting page does; the
// dashboard never shows one).
export function RecordingProvider({ children, takeUpRunning = false }: { children: ReactNode; takeUpRunning?: boolean }) {
  const [recordingState, setRecordingState] = useState<RecordingState>(initialRecordingState);
  const stateRef = useRef(recordingState);
  stateRef.current = recordingState;

  const update = useCallback((fields: Partial<RecordingState>) => {
    setRecordingState((state) => ({ ...state, ...fields }));
  }, []);
  const tick = useCallback(() => {
    setRecordingState((state) => ({ ...state, recordingTime: state.recordingTime + 1 }));
  }, []);

  // Whose recording this page starts: the take-up on return checks it.
  const owner = useAuth().user?.id ?? null;
  useRunningRecordingTakeUp(takeUpRunning, owner, stateRef, update);
  useCaptureEnded(stateRef, update);
  useRecordingClock(recordingState, tick);
  const { summarizingState, setSummarizingState, eventsSeen } = useSummaryTracking();
  const { checkAudioDevices, updateAudioLevels, resetAudioLevels } = useAudioDevices(update);

  const startSystemAudioRecording = useCallback(
    async (settings?: RecordingSettings, screenSettings?: ScreenSettings) => {
      setSummarizingState(() => ({}));
      console.log("Starting recording with settings:", settings, "state:", stateRef.current);
      update({ error: undefined, isStarting: true });
      let deviceCheckFailed = false;
      try {
        await resetAudioLevels();
        const chosen = settings ?? DEFAULT_SETTINGS;
        // The recording's stop uploads under the token of the sign-in that starts it.
        const accessToken = getAccessToken() ?? "";
        const path = await AudioRecorderService.getDefaultRecordingPath(chosen.format);
        if (chosen.format.toLowerCase() === "mp4" && screenSettings) {
          await screenMode.start(screenSettings);
          runningRecording.started(owner, accessToken);
          update(started(path, true));
          return;
        }
        let check: DeviceCheckResult;
        try {
          check = await checkAudioDevices();
        } catch (error) {
          deviceCheckFailed = true;
          throw error;
        }
        if (!check.hasSystemDevice) {
          throw new StartFailure("No system audio device available", AudioRecorderError.NO_DEVICES);
        }
        const recorded = await audioMode.start(path, chosen);
        runningRecording.started(owner, accessToken);
        update(started(recorded, false));
      } catch (error) {
        console.error("Failed to start recording:", error);
        const code =
          error instanceof StartFailure
            ? error.code
            : deviceCheckFailed
              ? AudioRecorderError.DEVICE_NOT_FOUND
              : AudioRecorderError.RECORDING_START_FAILED;
        update({ ...ENDED, error: code, isStarting: false });
        throw error;
      }
    },
    [checkAudioDevices, owner, resetAudioLevels, setSummarizingState, update],
  );

  const stopSystemAudioRecording = useCallback(async (): Promise<StoppedRecording> => {
    update({ error: undefined, keptFiles: undefined, isStopping: true });
    const ending = runningRecording.current();
    const eventsBefore = eventsSeen();
    const video = stateRef.current.isVideoRecording;
    let stopped: ModeStop;
    try {
      // An audio stop, also one that ends the sound a failed screen stop left recording, uploads
      // under the token of the sign-in that started the recording.
      stopped = video ? await screenMode.stop() : await audioMode.stop({ accessToken: ending?.accessToken });
    } catch (error) {
      console.error("Failed to stop recording:", error);
      // The page shows what still runs, whatever the mode was: the page's capture, or the native
      // audio alone (which a further stop then ends in audio mode).
      const capturing = MediaRecorderService.isCapturing();
      const running = capturing || (await AudioRecorderService.isRecording());
      const failed = {
        error: AudioRecorderError.RECORDING_STOP_FAILED,
        keptFiles: error instanceof ScreenStopError && error.keptFiles.length ? error.keptFiles : undefined,
      };
      if (running) {
        const recorderType = capturing ? "mediaRecorder" : "audioRecorder";
        update({ ...failed, isStopping: false, isVideoRecording: capturing, recorderType });
      } else {
        runningRecording.ended(ending);
        update({ ...ENDED, ...failed });
      }
      throw error;
    }
    // An event that came while the stop ran is newer than what the stop's answer says.
    if (eventsSeen() === eventsBefore) {
      setSummarizingState(() => ({
        isSummarizing: stopped.isSummarizing,
        status: "SUMMARIZING",
        trackingStatus: { success: false, inProgress: true, finished: false, progress: 0 },
      }));
    }
    runningRecording.ended(ending);
    update({ ...ENDED, recordingPath: stopped.localFilePath, error: undefined });
    const { isSummarizing: _, ...left } = stopped;
    return left;
  }, [eventsSeen, setSummarizingState, update]);

  // Pause (paused true) or resume (paused false) in the mode of the running recording; a
  // failure keeps the flag and sets the code.
  const switchPause = useCallback(
    async (paused: boolean) => {
      const video = stateRef.current.isVideoRecording;
      try {
        if (paused) await (video ? screenMode.pause() : audioMode.pause());
        else await (video ? screenMode.resume() : audioMode.resume());
        if (paused) runningRecording.paused();
        else runningRecording.resumed();
        update({ isPaused: paused });
      } catch (error) {
        console.error(`Failed to ${paused ? "pause" : "resume"} recording:`, error);
        update({ error: paused ? AudioRecorderError.RECORDING_STOP_FAILED : AudioRecorderError.RECORDING_START_FAILED });
        throw error;
      }
    },
    [update],
  );
  const oneSwitch = useOneAtATime(useCallback((busy: boolean) => update({ isSwitchingPause: busy }), [update]));
  const pauseSystemAudioRecording = useCallback(() => oneSwitch(() => switchPause(true)), [oneSwitch, switchPause]);
  const resumeSystemAudioRecording = useCallback(() => oneSwitch(() => switchPause(false)), [oneSwitch, switchPause]);

  const value = useMemo<RecordingContextType>(
    () => ({
      recordingState,
      summarizingState,
      setIsRecording: (isRecording) => update({ isRecording }),
      setIsPaused: (isPaused) => update({ isPaused }),
      setRecordingTime: (recordingTime) => update({ recordingTime }),
      setError: (error) => update({ error }),
      incrementRecordingTime: tick,
      updateRecordingState: update,
      startSystemAudioRecording,
      stopSystemAudioRecording,
      pauseSystemAudioRecording,
      resumeSystemAudioRecording,
      checkAudioDevices,
      updateAudioLevels,
      resetAudioLevels,
      debugAudioRecordingStatus,
      forceCleanupAudioStreams,
      clearDeviceCache,
      resetRecordingState: () => setSummarizingState(() => ({})),
    }),
    [
      recordingState,
      summarizingState,
      update,
      tick,
      startSystemAudioRecording,
      stopSystemAudioRecording,
      pauseSystemAudioRecording,
      resumeSystemAudioRecording,
      checkAudioDevices,
      updateAudioLevels,
      resetAudioLevels,
      setSummarizingState,
    ],
  );

  return <RecordingContext.Provider value={value}>{children}</RecordingContext.Provider>;
}

export function useRecording(): RecordingContextType {
  const context = useContext(RecordingContext);
  if (!context) throw new Error("useRecording must be used within a RecordingProvider");
  return context;
}

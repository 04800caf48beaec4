import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { listen } from "@/lib/native";
import { getAccessToken } from "@/lib/accessToken";
import { AudioRecorderService, type DeviceCheckResult } from "@/services/audioRecorder";
import { getTrackingStatus } from "@/services/summary";
import { AudioRecorderError, type AudioDevice, type RecordingSettings } from "@/types/audio";

export interface RecordingState {
  isRecording: boolean;
  isPaused: boolean;
  isStarting: boolean;
  isStopping: boolean;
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

export interface ScreenSettings {
  videoQuality: string;
  audioSource: string;
}

// What a stop leaves: the finished file, and whether the uploads were started at all.
export interface StoppedRecording {
  localFilePath: string;
  uploaded: boolean;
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

export const SUMMARIZE_STATUS_EVENT = "summarize-status";
export const STATUS_CHECK_INTERVAL_MS = 10_000;
export const COMPLETED_SUMMARY_MS = 3_000;
export const SUMMARY_FAILED_TEXT = "Oops! Something went wrong while summarizing your meeting.";
const DEFAULT_SETTINGS: RecordingSettings = { sample_rate: 0, channels: 2, format: "wav" };

export const initialRecordingState: RecordingState = {
  isRecording: false,
  isPaused: false,
  isStarting: false,
  isStopping: false,
  recordingTime: 0,
  availableDevices: [],
  hasSystemDevice: false,
  isVideoRecording: false,
  audioLevel: 0,
  maxAudioLevel: 0,
  samplesProcessed: 0,
};

class StartFailure extends Error {
  constructor(
    message: string,
    readonly code: AudioRecorderError,
  ) {
    super(message);
  }
}

// Screen mode: the page's own screen capture beside the native audio. It is not part of this
// build yet, so a start in that mode fails with a clear message instead of doing nothing.
const screenMode = {
  async start(_settings: ScreenSettings): Promise<void> {
    throw new Error("Screen recording is not available in this version; choose the WAV format");
  },
  async stop(): Promise<StoppedRecording> {
    throw new Error("No screen recording is running");
  },
  async pause(): Promise<void> {
    throw new Error("No screen recording is running");
  },
  async resume(): Promise<void> {
    throw new Error("No screen recording is running");
  },
};

// Audio mode: the native audio recorder alone. Without a token it still stops and finalizes
// the file, and uploads nothing.
const audioMode = {
  async stop(): Promise<StoppedRecording & { isSummarizing: boolean }> {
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

const RecordingContext = createContext<RecordingContextType | undefined>(undefined);

export function trackingKeyOf(state: SummarizingState): string | undefined {
  return state.data?.statusConvert?.trackingKey || undefined;
}

export function RecordingProvider({ children }: { children: ReactNode }) {
  const [recordingState, setRecordingState] = useState<RecordingState>(initialRecordingState);
  const [summarizingState, setSummarizingStateRaw] = useState<SummarizingState>({});
  const stateRef = useRef(recordingState);
  stateRef.current = recordingState;
  const summaryRef = useRef(summarizingState);
  summaryRef.current = summarizingState;
  const mounted = useRef(true);
  const eventCount = useRef(0);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const update = useCallback((fields: Partial<RecordingState>) => {
    setRecordingState((state) => ({ ...state, ...fields }));
  }, []);

  const setSummarizingState = useCallback((next: (state: SummarizingState) => SummarizingState) => {
    setSummarizingStateRaw((state) => {
      const value = next(state);
      console.log("Summarizing state:", value);
      return value;
    });
  }, []);

  const later = useCallback((ms: number, run: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      if (mounted.current) run();
    }, ms);
    timers.current.add(timer);
  }, []);

  useEffect(() => {
    mounted.current = true;
    const pending = timers.current;
    return () => {
      mounted.current = false;
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  // A recording that runs natively (started by a page that has since been left) is taken up,
  // so that the frame shows it and STOP can end it.
  useEffect(() => {
    let live = true;
    AudioRecorderService.isRecording().then((running) => {
      if (!live || !running) return;
      const state = stateRef.current;
      if (state.isRecording || state.isStarting || state.isStopping) return;
      console.log("A recording is running; taking it up");
      update({ isRecording: true, isPaused: false, recordingTime: 0, isVideoRecording: false, recorderType: "audioRecorder" });
    });
    return () => {
      live = false;
    };
  }, [update]);

  // The recording clock: one second per tick while the recording runs unpaused.
  const clockRuns = recordingState.isRecording && !recordingState.isPaused && !recordingState.isStopping;
  useEffect(() => {
    if (!clockRuns) return;
    const timer = setInterval(() => {
      setRecordingState((state) => ({ ...state, recordingTime: state.recordingTime + 1 }));
    }, 1000);
    return () => clearInterval(timer);
  }, [clockRuns]);

  useEffect(() => {
    let stop: (() => void) | undefined;
    let live = true;
    listen<SummarizingEvent>(SUMMARIZE_STATUS_EVENT, (event) => {
      console.log("Summarize status event:", event.payload);
      eventCount.current += 1;
      const payload = event.payload ?? ({} as SummarizingEvent);
      setSummarizingState(() => ({
        isSummarizing: payload.status === "SUMMARIZING",
        error: payload.error,
        status: payload.status,
        data: payload.data,
      }));
    }).then(
      (unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      },
      (error) => console.error("Failed to listen for summarize-status:", error),
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [setSummarizingState]);

  const checkSummarizingStatus = useCallback(
    async (key: string) => {
      const current = () => mounted.current && trackingKeyOf(summaryRef.current) === key;
      try {
        const answer = await getTrackingStatus(key);
        if (!current()) return;
        const data = answer?.data;
        const finished = data?.finished === true;
        const success = data?.success === true;
        setSummarizingState((state) => {
          if (trackingKeyOf(state) !== key) return state;
          const next: SummarizingState = { ...state, trackingStatus: data ? { ...data } : {} };
          if (finished) {
            next.isSummarizing = false;
            next.status = success ? "COMPLETED" : "FAILED";
            if (!success) next.error = SUMMARY_FAILED_TEXT;
          }
          return next;
        });
        if (finished && success) {
          later(COMPLETED_SUMMARY_MS, () =>
            setSummarizingState((state) => (trackingKeyOf(state) === key ? {} : state)),
          );
        } else if (!finished) {
          later(STATUS_CHECK_INTERVAL_MS, () => {
            if (current()) void checkSummarizingStatus(key);
          });
        }
      } catch (error) {
        if (!current()) return;
        const message = error instanceof Error && error.message ? error.message : SUMMARY_FAILED_TEXT;
        setSummarizingState((state) =>
          trackingKeyOf(state) === key ? { ...state, isSummarizing: false, status: "FAILED", error: message } : state,
        );
      }
    },
    [later, setSummarizingState],
  );

  const trackingKey = trackingKeyOf(summarizingState);
  const isSummarizing = summarizingState.isSummarizing === true;
  useEffect(() => {
    if (trackingKey && isSummarizing) void checkSummarizingStatus(trackingKey);
    // Runs when the key or the summarizing flag changes, not on every answer.
  }, [trackingKey, isSummarizing, checkSummarizingStatus]);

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

  const startSystemAudioRecording = useCallback(
    async (settings?: RecordingSettings, screenSettings?: ScreenSettings) => {
      setSummarizingState(() => ({}));
      console.log("Starting recording with settings:", settings, "state:", stateRef.current);
      update({ error: undefined, isStarting: true });
      let deviceCheckFailed = false;
      try {
        await AudioRecorderService.resetRecordingCounters();
        update({ audioLevel: 0, maxAudioLevel: 0, samplesProcessed: 0 });
        const chosen = settings ?? DEFAULT_SETTINGS;
        const path = await AudioRecorderService.getDefaultRecordingPath(chosen.format);
        if (chosen.format.toLowerCase() === "mp4" && screenSettings) {
          await screenMode.start(screenSettings);
          update({
            isRecording: true,
            isPaused: false,
            isStarting: false,
            recordingTime: 0,
            recordingPath: path,
            isVideoRecording: true,
            error: undefined,
            recorderType: "mediaRecorder",
          });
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
        await AudioRecorderService.startRecording(path, chosen);
        update({
          isRecording: true,
          isPaused: false,
          isStarting: false,
          recordingTime: 0,
          recordingPath: path,
          isVideoRecording: false,
          error: undefined,
          recorderType: "audioRecorder",
        });
      } catch (error) {
        console.error("Failed to start recording:", error);
        const code =
          error instanceof StartFailure
            ? error.code
            : deviceCheckFailed
              ? AudioRecorderError.DEVICE_NOT_FOUND
              : AudioRecorderError.RECORDING_START_FAILED;
        update({
          error: code,
          isRecording: false,
          isPaused: false,
          isStarting: false,
          isStopping: false,
          isVideoRecording: false,
          recordingTime: 0,
        });
        throw error;
      }
    },
    [checkAudioDevices, setSummarizingState, update],
  );

  const stopSystemAudioRecording = useCallback(async (): Promise<StoppedRecording> => {
    update({ error: undefined, isStopping: true });
    const eventsBefore = eventCount.current;
    const video = stateRef.current.isVideoRecording;
    let stopped: StoppedRecording & { isSummarizing?: boolean };
    try {
      stopped = video ? await screenMode.stop() : await audioMode.stop();
    } catch (error) {
      console.error("Failed to stop recording:", error);
      // The recording is kept unless the native side says that none runs any more.
      const running = video || (await AudioRecorderService.isRecording());
      update(
        running
          ? { error: AudioRecorderError.RECORDING_STOP_FAILED, isStopping: false }
          : {
              error: AudioRecorderError.RECORDING_STOP_FAILED,
              isRecording: false,
              isPaused: false,
              isStopping: false,
              isVideoRecording: false,
              recordingTime: 0,
            },
      );
      throw error;
    }
    // An event that came while the stop ran is newer than what the stop's answer says.
    if (eventCount.current === eventsBefore) {
      setSummarizingState(() => ({
        isSummarizing: stopped.isSummarizing === true,
        status: "SUMMARIZING",
        trackingStatus: { success: false, inProgress: true, finished: false, progress: 0 },
      }));
    }
    update({
      isRecording: false,
      isPaused: false,
      isStopping: false,
      isVideoRecording: false,
      recordingTime: 0,
      recordingPath: stopped.localFilePath,
      error: undefined,
    });
    return { localFilePath: stopped.localFilePath, uploaded: stopped.uploaded };
  }, [setSummarizingState, update]);

  // Pause (paused true) or resume (paused false) in the mode of the running recording; a
  // failure keeps the flag and sets the code.
  const switchPause = useCallback(
    async (paused: boolean) => {
      const video = stateRef.current.isVideoRecording;
      try {
        if (paused) await (video ? screenMode.pause() : audioMode.pause());
        else await (video ? screenMode.resume() : audioMode.resume());
        update({ isPaused: paused });
      } catch (error) {
        console.error(`Failed to ${paused ? "pause" : "resume"} recording:`, error);
        update({ error: paused ? AudioRecorderError.RECORDING_STOP_FAILED : AudioRecorderError.RECORDING_START_FAILED });
        throw error;
      }
    },
    [update],
  );
  const pauseSystemAudioRecording = useCallback(() => switchPause(true), [switchPause]);
  const resumeSystemAudioRecording = useCallback(() => switchPause(false), [switchPause]);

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

  const rethrowing = useCallback(
    <T,>(what: string, run: () => Promise<T>) =>
      async (): Promise<T> => {
        try {
          return await run();
        } catch (error) {
          console.error(`Failed to ${what}:`, error);
          throw error;
        }
      },
    [],
  );

  const value = useMemo<RecordingContextType>(
    () => ({
      recordingState,
      summarizingState,
      setIsRecording: (isRecording) => update({ isRecording }),
      setIsPaused: (isPaused) => update({ isPaused }),
      setRecordingTime: (recordingTime) => update({ recordingTime }),
      setError: (error) => update({ error }),
      incrementRecordingTime: () => setRecordingState((s) => ({ ...s, recordingTime: s.recordingTime + 1 })),
      updateRecordingState: update,
      startSystemAudioRecording,
      stopSystemAudioRecording,
      pauseSystemAudioRecording,
      resumeSystemAudioRecording,
      checkAudioDevices,
      updateAudioLevels,
      resetAudioLevels,
      debugAudioRecordingStatus: rethrowing("debug audio recording status", AudioRecorderService.debugAudioRecordingStatus),
      forceCleanupAudioStreams: rethrowing("force cleanup audio streams", AudioRecorderService.forceCleanupAudioStreams),
      clearDeviceCache: rethrowing("clear device cache", AudioRecorderService.clearDeviceCache),
      resetRecordingState: () => setSummarizingState(() => ({})),
    }),
    [
      recordingState,
      summarizingState,
      update,
      startSystemAudioRecording,
      stopSystemAudioRecording,
      pauseSystemAudioRecording,
      resumeSystemAudioRecording,
      checkAudioDevices,
      updateAudioLevels,
      resetAudioLevels,
      rethrowing,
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

import { Maximize2, Mic, Minimize2, Settings, Video } from "lucide-react";
import { useEffect, useState } from "react";
import { useToast } from "@/components/ui/toast-provider";
import { FFMPEG_DOWNLOAD_URL } from "@/config/app";
import {
  SUMMARY_FAILED_TEXT,
  useRecording,
  type RecordingState,
  type CaptureEnded,
  type StoppedRecording,
  type SummarizingState,
} from "@/contexts/RecordingContext";
import { formatTime } from "@/lib/formatTime";
import { cn } from "@/lib/utils";
import { AudioRecorderError } from "@/types/audio";
import { convertUISettingsToRecordingSettings, useStoredRecordingSettings } from "./recordingSettings";
import { RecordingControls } from "./RecordingControls";
import { RecordingErrorBox } from "./RecordingErrorBox";
import { RecordingSettingsModal } from "./RecordingSettingsModal";
import { SummaryNotices } from "./SummaryNotices";
import { useDraggablePanel } from "./useDraggablePanel";
import { VirtualAudioSetup } from "./VirtualAudioSetup";

export { convertUISettingsToRecordingSettings, formatTime };

const errorMessages: Record<AudioRecorderError, string> = {
  NO_DEVICES:
    "No audio devices found. Please install a virtual audio device like BlackHole (macOS) or VB-Audio Cable (Windows).",
  DEVICE_NOT_FOUND: "System audio device not found. Please check your audio device configuration.",
  PERMISSION_DENIED: "Permission denied for audio access. Please grant microphone permissions to the app.",
  RECORDING_START_FAILED: "Failed to start recording. Please check your audio device and try again.",
  RECORDING_STOP_FAILED: "Failed to stop recording. The recording may have been interrupted.",
  STREAM_CREATION_FAILED: "Failed to create audio stream. Please check your audio device configuration.",
  FILE_SAVE_FAILED: "Failed to save recording file. Please check disk space and permissions.",
  FFMPEG_NOT_AVAILABLE: `FFmpeg is not installed. Video recording requires FFmpeg. Audio recording is still available. Install FFmpeg from ${FFMPEG_DOWNLOAD_URL}`,
  CAPTURE_ENDED: "The sound capture ended before the stop. Stop the recording, then start again.",
};

export function getErrorMessage(code: string | undefined): string {
  if (!code) return "An unknown error occurred during recording.";
  if (Object.hasOwn(errorMessages, code)) return errorMessages[code as AudioRecorderError];
  return `An unknown error occurred during recording: ${JSON.stringify(code)}`;
}

// The error box's text for a capture that ended by itself: when, and why.
export function captureEndedMessage({ error, recordedSeconds }: CaptureEnded): string {
  return `The sound capture ended after ${formatTime(Math.floor(recordedSeconds))} recorded: ${error}. Stop the recording, then start again.`;
}

export function statusText(r: RecordingState, s: SummarizingState): string {
  if (r.isStopping) return "Stopping...";
  if (s.isSummarizing) return "Summarizing...";
  if (s.status === "COMPLETED") return "Summary Complete";
  if (s.status === "FAILED") return "Summary Failed";
  if (r.isRecording) return r.isPaused ? "Paused" : "Recording";
  return "Ready";
}

export function statusDotClass(r: RecordingState, s: SummarizingState): string {
  if (r.isStopping) return "bg-yellow-500 animate-pulse";
  if (r.isRecording) return r.isPaused ? "bg-gray-400" : "bg-red-500";
  if (s.isSummarizing) return "bg-blue-500 animate-pulse";
  if (s.status === "COMPLETED") return "bg-green-500";
  if (s.status === "FAILED") return "bg-red-500";
  return "bg-gray-400";
}

// The stop notice: what became of the recording, how long it is (the sound the file holds when the
// stop says so, else the panel's clock), and where it is on this computer.
export function stopNotice(
  { outcome, localFilePath, keptFiles, recordedSeconds, captureEndedEarly }: StoppedRecording,
  shownTime: string,
): string {
  const length = recordedSeconds === undefined ? shownTime : formatTime(Math.floor(recordedSeconds));
  const duration = `Time duration: ${length}.${captureEndedEarly ? " The sound capture had ended before the stop." : ""}`;
  if (outcome === "joinFailed") {
    return `Recording saved; upload skipped because the video and the sound could not be joined. ${duration} Files kept: ${keptFiles.join(", ")}`;
  }
  const upload = outcome === "uploaded" ? "upload started" : "upload skipped because no one is signed in";
  return `Recording saved; ${upload}. ${duration} File URL: ${localFilePath}`;
}

export function phaseText(progress: number): string {
  if (progress < 30) return "Processing audio...";
  if (progress < 70) return "Generating summary...";
  if (progress < 90) return "Finalizing...";
  return "Almost done...";
}

export function AIMeetingAssistant() {
  const recording = useRecording();
  const { recordingState, summarizingState } = recording;
  const { addToast } = useToast();

  const [minimised, setMinimised] = useState(false);
  const { panelRef, position, dragging, startDrag } = useDraggablePanel(minimised);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [guideOpen, setGuideOpen] = useState(false);
  const [settings, setSettings] = useStoredRecordingSettings();

  const { checkAudioDevices } = recording;

  useEffect(() => {
    checkAudioDevices().catch(() => {});
  }, [checkAudioDevices]);

  // Summary toasts, whenever the status or its error text changes.
  const { status: summaryStatus, error: summaryError } = summarizingState;
  useEffect(() => {
    if (summaryStatus === "COMPLETED") {
      addToast({ title: "Summary Complete", description: "Your meeting has been successfully summarized!", type: "success", duration: 5000 });
    } else if (summaryStatus === "FAILED") {
      addToast({ title: "Summarization Failed", description: summaryError || SUMMARY_FAILED_TEXT, type: "error", duration: 5000 });
    }
  }, [summaryStatus, summaryError, addToast]);

  // A failed start or stop is reported once the context's code for it has been rendered.
  const [pendingErrorToast, setPendingErrorToast] = useState<{ duration: number } | null>(null);
  useEffect(() => {
    if (!pendingErrorToast) return;
    addToast({ title: "Recording Error", description: getErrorMessage(recordingState.error), type: "error", duration: pendingErrorToast.duration });
    setPendingErrorToast(null);
  }, [pendingErrorToast, recordingState.error, addToast]);

  const handleStartStop = async () => {
    if (!recordingState.isRecording) {
      const converted = convertUISettingsToRecordingSettings(settings);
      recording.setRecordingTime(0);
      try {
        await recording.startSystemAudioRecording(converted, {
          videoQuality: settings.videoQuality,
          audioSource: settings.audioSource,
        });
      } catch (error) {
        console.error("Failed to start recording:", error);
        setPendingErrorToast({ duration: 5000 });
        return;
      }
      const kind = settings.format.toLowerCase() === "mp4" ? "Video" : "Audio";
      addToast({
        title: "Recording Started",
        description: `${kind} recording started with ${settings.format.toUpperCase()} format`,
        type: "success",
        duration: 4000,
      });
      return;
    }
    const shownTime = formatTime(recordingState.recordingTime);
    try {
      const stopped = await recording.stopSystemAudioRecording();
      addToast({
        title: "Recording Stopped",
        description: stopNotice(stopped, shownTime),
        type: stopped.outcome === "joinFailed" ? "warning" : "success",
        duration: stopped.outcome === "joinFailed" ? 10000 : 4000,
      });
    } catch (error) {
      console.error("Failed to stop recording:", error);
      setPendingErrorToast({ duration: 5000 });
    }
  };

  const handlePauseResume = async () => {
    try {
      if (recordingState.isPaused) {
        await recording.resumeSystemAudioRecording();
        addToast({ title: "Recording Resumed", description: "System audio recording has been resumed", type: "success", duration: 3000 });
      } else {
        await recording.pauseSystemAudioRecording();
        addToast({ title: "Recording Paused", description: "System audio recording has been paused", type: "warning", duration: 3000 });
      }
    } catch (error) {
      console.error("Failed to pause/resume recording:", error);
      addToast({ title: "Recording Error", description: "Failed to pause/resume recording", type: "error", duration: 3000 });
    }
  };

  const { isRecording, isPaused, isStarting, isStopping, isSwitchingPause, error } = recordingState;
  const busy = isStarting || isStopping;
  const pauseDisabled = summarizingState.isSummarizing === true || busy || isSwitchingPause;
  const tracking = summarizingState.isSummarizing ? summarizingState.trackingStatus : undefined;
  const rightValue = tracking ? `${tracking.progress ?? 0}%` : formatTime(recordingState.recordingTime);
  const dot = statusDotClass(recordingState, summarizingState);
  const controls = {
    isRecording,
    isPaused,
    isStarting,
    busy,
    pauseDisabled,
    onStartStop: handleStartStop,
    onPauseResume: handlePauseResume,
  };

  if (minimised) {
    return (
      <div className="fixed top-1/2 left-0 z-50 flex h-[180px] w-14 -translate-y-1/2 flex-col items-center justify-evenly rounded-r-lg bg-white shadow-lg transition-shadow hover:shadow-xl">
        <span className={cn("h-3 w-3 rounded-full", dot)} />
        {tracking ? (
          <span className="text-xs font-bold text-blue-700">{rightValue}</span>
        ) : (
          <span className="text-xs text-gray-600">{rightValue}</span>
        )}
        <RecordingControls form="strip" {...controls} />
        <button type="button" aria-label="Restore" onClick={() => setMinimised(false)} className="rounded p-1 text-gray-600 hover:bg-gray-100">
          <Maximize2 className="h-4 w-4" />
        </button>
      </div>
    );
  }

  return (
    <div
      ref={panelRef}
      style={{ left: position.x, top: position.y }}
      className={cn(
        "fixed w-80 rounded-xl bg-white p-4 shadow-lg transition-shadow duration-200 select-none",
        dragging ? "z-[1000] shadow-2xl" : "z-10",
      )}
      data-testid="meeting-panel"
    >
      <div
        onMouseDown={startDrag}
        className={cn("mb-4 flex items-center justify-between", dragging ? "cursor-grabbing" : "cursor-grab")}
      >
        <h2 className="text-lg font-bold text-gray-900">AI Meeting Assistant</h2>
        <div className="flex gap-1">
          <button type="button" aria-label="Minimize" onClick={() => setMinimised(true)} className="rounded p-1 text-gray-500 hover:bg-gray-100">
            <Minimize2 className="h-4 w-4" />
          </button>
          <button type="button" aria-label="Settings" onClick={() => setSettingsOpen(true)} className="rounded p-1 text-gray-500 hover:bg-gray-100">
            <Settings className="h-4 w-4" />
          </button>
        </div>
      </div>

      <div className="mb-4 flex items-center justify-between">
        <div className="flex items-center gap-2">
          <span className={cn("h-3 w-3 rounded-full", dot)} data-testid="status-dot" />
          <span className="text-sm text-gray-600" data-testid="status-text">
            {statusText(recordingState, summarizingState)}
          </span>
        </div>
        <span className="font-mono text-sm text-gray-700" data-testid="status-value">
          {rightValue}
        </span>
      </div>

      <SummaryNotices
        state={summarizingState}
        tracking={tracking}
        phase={phaseText(tracking?.progress ?? 0)}
        onDismiss={recording.resetRecordingState}
      />
      <RecordingErrorBox
        error={error}
        message={
          error === AudioRecorderError.CAPTURE_ENDED && recordingState.captureEnded
            ? captureEndedMessage(recordingState.captureEnded)
            : getErrorMessage(error)
        }
        keptFiles={recordingState.keptFiles}
        onSetupInstructions={() => setGuideOpen(true)}
      />

      <div className="space-y-2">
        <RecordingControls form="panel" {...controls} />
      </div>

      <div className="mt-4 grid grid-cols-2 gap-2">
        <button
          type="button"
          onClick={() => checkAudioDevices().catch(() => {})}
          className="flex min-w-0 items-center justify-center gap-2 rounded-lg bg-gray-100 px-3 py-2 text-xs text-gray-700"
        >
          <Mic className="h-4 w-4 shrink-0" />
          <span className="truncate" title={recordingState.currentDevice?.name}>
            {recordingState.currentDevice?.name ?? "System Audio"}
          </span>
        </button>
        <div className="flex items-center justify-center gap-2 rounded-lg bg-gray-100 px-3 py-2 text-xs text-gray-700">
          <Video className="h-4 w-4" />
          <span>{settings.format.toUpperCase()}</span>
        </div>
      </div>

      <RecordingSettingsModal
        isOpen={settingsOpen}
        settings={settings}
        onSettingsChange={setSettings}
        onClose={() => setSettingsOpen(false)}
      />
      {guideOpen && <VirtualAudioSetup onClose={() => setGuideOpen(false)} />}
    </div>
  );
}

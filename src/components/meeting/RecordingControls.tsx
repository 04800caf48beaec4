// The recording panel's pause/resume and start/stop buttons, drawn for the narrow strip (icons
// with labels for assistive technology) or for the full panel (icons with words).
import { Pause, Play, Square } from "lucide-react";
import { cn } from "@/lib/utils";

export interface RecordingControlsProps {
  form: "strip" | "panel";
  isRecording: boolean;
  isPaused: boolean;
  isStarting: boolean;
  busy: boolean;
  pauseDisabled: boolean;
  onStartStop: () => void;
  onPauseResume: () => void;
}

const LOOKS = {
  strip: {
    pause: "rounded-full p-2 disabled:bg-gray-300",
    paused: "bg-[#47E2BE] text-white hover:bg-[#6ee1c6]",
    running: "bg-gray-100 text-gray-800",
    startStop: "rounded-full p-2 text-white",
    busy: "bg-gray-300",
    stop: "bg-red-500 hover:bg-red-600",
    start: "bg-[#47E2BE] hover:bg-[#6ee1c6]",
    spinner: "block h-4 w-4 animate-spin rounded-full border-2 border-white border-t-transparent",
  },
  panel: {
    pause:
      "flex w-full items-center justify-center gap-2 rounded-lg px-4 py-3 font-medium transition-colors disabled:bg-gray-300 disabled:text-gray-500",
    paused: "bg-[#47E2BE] text-gray-900 hover:bg-[#6ee1c6]",
    running: "bg-gray-100 text-gray-800 hover:bg-gray-200",
    startStop: "flex w-full items-center justify-center gap-2 rounded-lg px-4 py-3 font-medium transition-colors",
    busy: "bg-gray-300 text-gray-500",
    stop: "bg-red-500 text-white hover:bg-red-600",
    start: "bg-[#47E2BE] text-gray-900 hover:bg-[#6ee1c6]",
    spinner: "h-4 w-4 animate-spin rounded-full border-2 border-gray-500 border-t-transparent",
  },
};

export function RecordingControls(props: RecordingControlsProps) {
  const { form, isRecording, isPaused, isStarting, busy, pauseDisabled, onStartStop, onPauseResume } = props;
  const look = LOOKS[form];
  const strip = form === "strip";
  // The strip shows icons only and names each button for assistive technology; the panel shows the words.
  const words = (text: string) => (strip ? null : text);
  return (
    <>
      {isRecording && (
        <button
          type="button"
          aria-label={strip ? (isPaused ? "Resume" : "Pause") : undefined}
          disabled={pauseDisabled}
          onClick={onPauseResume}
          className={cn(look.pause, isPaused ? look.paused : look.running)}
        >
          {isPaused ? <Play className="h-4 w-4" /> : <Pause className="h-4 w-4" />}
          {words(isPaused ? "RESUME" : "PAUSE")}
        </button>
      )}
      <button
        type="button"
        aria-label={strip ? (isRecording ? "Stop" : "Start") : undefined}
        disabled={busy}
        onClick={onStartStop}
        className={cn(look.startStop, busy ? look.busy : isRecording ? look.stop : look.start)}
      >
        {busy ? (
          <>
            <span className={look.spinner} />
            {words(isStarting ? "STARTING..." : "STOPPING...")}
          </>
        ) : isRecording ? (
          <>
            <Square className="h-4 w-4" />
            {words("STOP")}
          </>
        ) : (
          <>
            <Play className="h-4 w-4" />
            {words("START")}
          </>
        )}
      </button>
    </>
  );
}

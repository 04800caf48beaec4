// The recording panel's notices about the summary that follows a recording: its progress while it
// runs, then its outcome.
import { X } from "lucide-react";
import type { SummarizingState, TrackingProgress } from "@/contexts/RecordingContext";

export interface SummaryNoticesProps {
  state: SummarizingState;
  // The progress while a summary runs, absent otherwise.
  tracking?: TrackingProgress;
  phase: string;
  onDismiss: () => void;
}

export function SummaryNotices({ state, tracking, phase, onDismiss }: SummaryNoticesProps) {
  return (
    <>
      {tracking && (
        <div className="mb-4 rounded-lg border border-blue-200 bg-blue-50 p-3">
          <div className="mb-2 flex items-center justify-between">
            <div className="flex items-center gap-2">
              <span className="h-2 w-2 animate-pulse rounded-full bg-blue-500" />
              <span className="text-sm text-blue-800">Summarizing...</span>
            </div>
            <span className="text-sm font-bold text-blue-800">{tracking.progress ?? 0}%</span>
          </div>
          <div className="h-2 w-full overflow-hidden rounded-full bg-blue-200">
            <div className="h-full bg-blue-600 transition-[width] duration-300 ease-out" style={{ width: `${tracking.progress ?? 0}%` }} />
          </div>
          <p className="mt-2 text-xs text-blue-700">{phase}</p>
        </div>
      )}

      {state.status === "COMPLETED" && (
        <div className="mb-4 flex items-center gap-2 rounded-lg border border-green-200 bg-green-50 p-3">
          <span className="h-2 w-2 rounded-full bg-green-500" />
          <span className="text-sm text-green-800">Summary completed successfully!</span>
        </div>
      )}

      {state.status === "FAILED" && state.error && (
        <div className="relative mb-4 rounded-lg border border-red-200 bg-red-50 p-3">
          <button
            type="button"
            aria-label="Dismiss"
            onClick={onDismiss}
            className="absolute top-2 right-2 text-red-500 hover:text-red-700"
          >
            <X className="h-4 w-4" />
          </button>
          <div className="flex items-center gap-2">
            <span className="h-2 w-2 rounded-full bg-red-500" />
            <span className="text-sm font-medium text-red-800">Summarization failed</span>
          </div>
          <p className="mt-1 pr-4 text-xs break-words text-red-700">{state.error}</p>
        </div>
      )}
    </>
  );
}

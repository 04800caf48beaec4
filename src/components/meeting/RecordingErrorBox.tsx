// The recording panel's box for the code of the last failed step, with the way out that the code has.
import { FFMPEG_DOWNLOAD_URL } from "@/config/app";
import { cn } from "@/lib/utils";
import { AudioRecorderError } from "@/types/audio";

export interface RecordingErrorBoxProps {
  error?: AudioRecorderError;
  message: string;
  onSetupInstructions: () => void;
}

export function RecordingErrorBox({ error, message, onSetupInstructions }: RecordingErrorBoxProps) {
  if (!error) return null;
  return (
    <div
      className={cn(
        "mb-4 rounded-lg border p-3 text-sm",
        error === AudioRecorderError.FFMPEG_NOT_AVAILABLE
          ? "border-yellow-200 bg-yellow-50 text-yellow-700"
          : "border-red-200 bg-red-50 text-red-700",
      )}
      data-testid="error-box"
    >
      <p>{message}</p>
      {(error === AudioRecorderError.NO_DEVICES || error === AudioRecorderError.DEVICE_NOT_FOUND) && (
        <button type="button" onClick={onSetupInstructions} className="mt-2 text-blue-600 underline">
          Setup Instructions
        </button>
      )}
      {error === AudioRecorderError.FFMPEG_NOT_AVAILABLE && (
        <div className="mt-2">
          <p>
            <strong>Note:</strong> Audio recording is still working. Only video recording requires FFmpeg.
          </p>
          <a href={FFMPEG_DOWNLOAD_URL} target="_blank" rel="noopener noreferrer" className="text-blue-600 underline">
            Install FFmpeg →
          </a>
        </div>
      )}
    </div>
  );
}

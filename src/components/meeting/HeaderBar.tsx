import { Link, useNavigate } from "react-router";
import logo from "@/assets/logo.png";
import { UserProfile } from "@/components/auth/UserProfile";
import { RecorderFilledIcon } from "@/components/icons";
import { useRecording } from "@/contexts/RecordingContext";
import { formatTime } from "@/lib/formatTime";
import { cn } from "@/lib/utils";

export function HeaderBar() {
  const { recordingState } = useRecording();
  const { isRecording, isPaused, recordingTime } = recordingState;
  const navigate = useNavigate();
  return (
    <header className="flex items-center justify-between border-b border-gray-700 bg-linear-to-r/oklab from-[#1D1939] via-[#602079] to-[#1C1939] px-6 py-4">
      <div className="flex items-center gap-8">
        <img src={logo} alt="Velmora" className="h-8 w-32 object-contain" />
        <nav className="hidden md:block">
          <Link
            to="/dashboard"
            className="text-sm font-bold text-gray-200 uppercase transition-colors duration-200 hover:text-white"
          >
            Dashboard
          </Link>
        </nav>
        {isRecording && (
          <div className="flex items-center gap-2" data-testid="recording-indicator">
            <span className={cn("h-2 w-2 rounded-full", isPaused ? "bg-gray-400" : "bg-red-500")} />
            <span className="text-xs font-medium text-red-300">{isPaused ? "Recording paused" : "Recording"}</span>
            <span className="text-xs text-gray-400">{formatTime(recordingTime)}</span>
          </div>
        )}
      </div>
      <div className="flex items-center gap-4">
        <button
          type="button"
          onClick={() => navigate("/meeting")}
          className="flex cursor-pointer items-center gap-2 rounded-lg bg-brand-primary px-4 py-2 text-sm font-bold text-black uppercase transition-colors duration-200 hover:bg-brand-primary-hover focus:ring-2 focus:ring-teal-300 focus:ring-offset-2 focus:ring-offset-transparent focus:outline-none"
        >
          <RecorderFilledIcon className="h-5 w-5" />
          Record New Meeting
        </button>
        <UserProfile />
      </div>
    </header>
  );
}

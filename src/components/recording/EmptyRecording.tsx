import { useNavigate } from "react-router";
import { FolderPlusIcon, RecorderFilledIcon } from "@/components/icons";

export function EmptyRecording() {
  const navigate = useNavigate();
  return (
    <div className="mx-auto max-w-xl py-24 text-center">
      <h2 className="text-xl font-semibold text-gray-900">Welcome! 🌟</h2>
      <p className="mt-2 text-sm text-gray-600">You haven't recorded any meetings yet.</p>
      <p className="text-sm text-gray-600">
        Click <span className="font-medium">"Record New Meeting"</span> to capture your first one, or upload an
        existing audio or video file to get started.
      </p>
      <div className="mt-6 flex justify-center gap-3">
        <button
          type="button"
          onClick={() => navigate("/meeting")}
          className="inline-flex items-center gap-2 rounded-[10px] bg-brand-primary px-4 py-2 font-medium text-black shadow-sm hover:bg-brand-primary-hover"
        >
          <RecorderFilledIcon className="h-5 w-5" />
          RECORD NEW MEETING
        </button>
        <button
          type="button"
          onClick={() => console.log("Upload past meeting")}
          className="inline-flex items-center gap-2 rounded-[10px] border border-gray-800 bg-white px-4 py-2 font-medium text-black"
        >
          <FolderPlusIcon className="h-5 w-5 text-brand-text-color" />
          UPLOAD PAST MEETING
        </button>
      </div>
    </div>
  );
}

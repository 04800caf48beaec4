import { LoaderCircle, X } from "lucide-react";
import { useState } from "react";
import { BsFolderFillIcon, BsFolderPlusIcon } from "@/components/icons";
import type { RecordingView } from "@/types/recordings/recording-list-view";

interface RecordingFolderSectionProps {
  recordingItem: RecordingView;
  onRemoveFolderFromRecording: (fileId: string) => Promise<unknown>;
  onSelectFolder: (recording: RecordingView) => void;
}

export function RecordingFolderSection({
  recordingItem,
  onRemoveFolderFromRecording,
  onSelectFolder,
}: RecordingFolderSectionProps) {
  const [isRemoving, setIsRemoving] = useState(false);
  const links = recordingItem.file ?? [];

  const remove = async (fileId: string) => {
    if (isRemoving) return;
    setIsRemoving(true);
    try {
      await onRemoveFolderFromRecording(fileId);
    } finally {
      setIsRemoving(false);
    }
  };

  if (links.length === 0) {
    return (
      <span
        role="button"
        tabIndex={0}
        aria-label="Add to folder"
        onClick={() => onSelectFolder(recordingItem)}
        className="inline-flex w-fit items-center gap-1 cursor-pointer rounded-lg border-transparent hover:border-gray-200 hover:bg-gray-200 px-2 py-1 text-xs font-medium text-[#141A21]"
      >
        <BsFolderPlusIcon className="h-5 w-5" />
      </span>
    );
  }

  return (
    <>
      {links.map((link) => (
        <span
          key={link.id}
          className="inline-flex items-center rounded-md border border-gray-800 px-2 py-1 text-xs font-medium text-[#141A21] hover:bg-gray-100"
        >
          <BsFolderFillIcon className="mr-1 h-4 w-4" />
          {link.folder?.name}
          <span className="w-2" />
          {isRemoving ? (
            <LoaderCircle aria-label="Removing" className="h-4 w-4 animate-spin text-gray-400" />
          ) : (
            <X
              role="button"
              aria-label={`Remove from ${link.folder?.name ?? "folder"}`}
              className="h-4 w-4 cursor-pointer hover:text-red-300"
              onClick={() => void remove(link.id).catch(() => undefined)}
            />
          )}
        </span>
      ))}
    </>
  );
}

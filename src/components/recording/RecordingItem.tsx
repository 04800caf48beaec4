import { Plus } from "lucide-react";
import type { RecordingView } from "@/types/recordings/recording-list-view";
import { AvatarCircle } from "./Avatar";
import { RecordingFolderSection } from "./RecordingFolderSection";
import { TagsSection } from "./TagsSection";

export interface RecordingEntryProps {
  item: RecordingView;
  onSelectFolder: (recording: RecordingView) => void;
  onRemoveFolderFromRecording: (fileId: string) => Promise<unknown>;
  isTagPopoverOpen?: boolean;
  onToggleTagPopover?: (recordingId: string | null) => void;
}

// In a row an absent or empty name shows as "?".
export function Avatar({ name, color }: { name?: string; color?: string }) {
  return <AvatarCircle label={name || "?"} color={color} />;
}

// One row of the list layout.
export function RecordingItem({
  item,
  onSelectFolder,
  onRemoveFolderFromRecording,
  isTagPopoverOpen,
  onToggleTagPopover,
}: RecordingEntryProps) {
  return (
    <div className="grid grid-cols-12 items-start gap-4 p-4 even:bg-[#F4F6F8] hover:bg-gray-50" data-testid="recording-row">
      <div className="col-span-1 min-w-20">
        <p className="text-sm font-semibold text-gray-900">{item.dateLabel}</p>
        <p className="text-xs text-gray-500">{item.timeLabel}</p>
      </div>
      <div className="col-span-8 min-w-0">
        <div className="flex items-start justify-between gap-2">
          <div className="flex min-w-0 flex-wrap items-center gap-2">
            <h3 className="text-base font-semibold text-gray-900">{item.title}</h3>
            <RecordingFolderSection
              recordingItem={item}
              onRemoveFolderFromRecording={onRemoveFolderFromRecording}
              onSelectFolder={onSelectFolder}
            />
          </div>
          <TagsSection recordingItem={item} isTagPopoverOpen={isTagPopoverOpen} onToggleTagPopover={onToggleTagPopover} />
        </div>
        <p className="mt-1 line-clamp-2 text-sm text-gray-600">{item.description}</p>
      </div>
      <div className="col-span-2 flex flex-wrap items-center gap-1">
        {item.participants.map((person, i) => (
          <Avatar key={i} name={person.name} color={person.color} />
        ))}
        <button
          type="button"
          aria-label="Add participant"
          className="flex h-7 w-7 items-center justify-center rounded-full border border-gray-200 text-gray-600"
        >
          <Plus className="h-4 w-4" />
        </button>
      </div>
      <div className="col-span-1">
        <Avatar name={item.owner.name} color={item.owner.color} />
      </div>
    </div>
  );
}

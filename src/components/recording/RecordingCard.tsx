import { ChevronRight } from "lucide-react";
import { AvatarCircle } from "./Avatar";
import type { RecordingEntryProps } from "./RecordingItem";
import { RecordingFolderSection } from "./RecordingFolderSection";
import { TagsSection } from "./TagsSection";

export function Avatar({ name, color }: { name: string; color?: string }) {
  return <AvatarCircle label={name} color={color} />;
}

// One card of the grid layout.
export function RecordingCard({
  item,
  onSelectFolder,
  onRemoveFolderFromRecording,
  isTagPopoverOpen,
  onToggleTagPopover,
}: RecordingEntryProps) {
  return (
    <div
      className="flex flex-col gap-4 rounded-[14px] border border-gray-200 bg-white p-5 shadow-sm hover:shadow-md"
      data-testid="recording-card"
    >
      <div className="flex flex-wrap items-center gap-2">
        <RecordingFolderSection
          recordingItem={item}
          onRemoveFolderFromRecording={onRemoveFolderFromRecording}
          onSelectFolder={onSelectFolder}
        />
      </div>
      <TagsSection recordingItem={item} isTagPopoverOpen={isTagPopoverOpen} onToggleTagPopover={onToggleTagPopover} />
      <div className="flex-1">
        <h3 className="text-lg font-semibold">{item.title}</h3>
        {item.description && <p className="mt-1 line-clamp-2 text-sm text-gray-600">{item.description}</p>}
      </div>
      <div className="flex items-end justify-between gap-2">
        <div className="flex gap-1">
          {item.participants.slice(0, 4).map((person, i) => (
            <Avatar key={i} name={person.name} color={person.color} />
          ))}
        </div>
        <div className="flex items-center gap-3">
          <div className="text-right">
            <p className="text-sm font-bold text-black">{item.dateLabel}</p>
            <p className="text-xs text-[#637381]">{item.timeLabel}</p>
          </div>
          <button
            type="button"
            aria-label="Open details"
            className="flex h-9 w-9 items-center justify-center rounded-full bg-gray-100"
          >
            <ChevronRight className="h-4 w-4" />
          </button>
        </div>
      </div>
    </div>
  );
}

import { Plus } from "lucide-react";
import { useRef, useState } from "react";
import { TagIcon } from "@/components/icons";
import { Tag } from "@/components/ui/tag";
import { useIsTagWritePending, useRecordingTags } from "@/hooks/useRecordingTags";
import { cn } from "@/lib/utils";
import type { Tag as TagRecord } from "@/services/summary/tag";
import type { RecordingView } from "@/types/recordings/recording-list-view";
import { CreateTagPopover } from "./CreateTagPopover";

interface TagsSectionProps {
  recordingItem: RecordingView;
  isTagPopoverOpen?: boolean;
  onToggleTagPopover?: (recordingId: string | null) => void;
}

export function TagsSection({ recordingItem, isTagPopoverOpen = false, onToggleTagPopover }: TagsSectionProps) {
  const { removeTag } = useRecordingTags();
  const writePending = useIsTagWritePending(recordingItem.id);
  const [removingName, setRemovingName] = useState<string | null>(null);
  const [pendingTags, setPendingTags] = useState<TagRecord[]>([]);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const tags = recordingItem.tags ?? [];
  const hasTags = tags.length > 0;

  // One tag write per recording at a time: a removal waits for nothing, it is refused.
  const remove = async (name: string) => {
    if (removingName !== null || writePending) return;
    setRemovingName(name);
    try {
      await removeTag({ recordingId: recordingItem.id, tags: tags.filter((tag) => tag.name !== name) });
      // The removed tag leaves an open editor's list too, so a later save does not bring it back.
      setPendingTags((pending) => pending.filter((tag) => tag.name !== name));
    } catch {
      // The hook's toast has reported it; the tag stays.
    } finally {
      setRemovingName(null);
    }
  };

  return (
    <div className="relative inline-flex items-center flex-wrap gap-1">
      {tags.map((tag, i) => (
        <Tag
          key={`${tag.name}-${i}`}
          tag={{ name: tag.name, color: tag.color ?? "gray" }}
          size="xs"
          className="font-medium leading-0 text-sm"
          isLoading={removingName === tag.name}
          onRemove={(name) => void remove(name)}
        />
      ))}
      <button
        ref={buttonRef}
        type="button"
        aria-label="Create tag"
        aria-expanded={isTagPopoverOpen}
        onClick={() => onToggleTagPopover?.(isTagPopoverOpen ? null : recordingItem.id)}
        className={cn(
          "inline-flex min-w-[26px] items-center justify-center gap-[3px] rounded-md px-1 py-[3px] transition-colors duration-200 focus:ring-2 focus:ring-brand-primary-hover focus:ring-offset-2 focus:outline-none",
          hasTags ? "bg-[#E1E3E5] text-gray-800 hover:bg-gray-200" : "bg-brand-primary text-black hover:bg-brand-primary-hover",
        )}
      >
        <Plus className="h-4 w-4" />
        {!hasTags && <TagIcon className="h-4 w-4 text-black" />}
      </button>
      <CreateTagPopover
        isOpen={isTagPopoverOpen}
        onClose={() => onToggleTagPopover?.(null)}
        buttonRef={buttonRef}
        recordingItem={recordingItem}
        pendingTags={pendingTags}
        setPendingTags={setPendingTags}
      />
    </div>
  );
}

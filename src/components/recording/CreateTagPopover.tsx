import { ChevronRight, LoaderCircle, X } from "lucide-react";
import { useEffect, useRef, useState, type Dispatch, type RefObject, type SetStateAction } from "react";
import { useToast } from "@/components/ui/toast-provider";
import { useIsTagWritePending, useRecordingTags } from "@/hooks/useRecordingTags";
import { cn } from "@/lib/utils";
import { getTagClasses, TAG_COLORS } from "@/lib/tags/tagColors";
import type { Tag } from "@/services/summary/tag";
import type { RecordingView } from "@/types/recordings/recording-list-view";

const FALLBACK_HEIGHT = 350;
const GAP = 8;

interface CreateTagPopoverProps {
  isOpen: boolean;
  onClose: () => void;
  buttonRef: RefObject<HTMLButtonElement | null>;
  recordingItem: RecordingView;
  // The tags being composed; the section holds them so that they outlive a closing.
  pendingTags: Tag[];
  setPendingTags: Dispatch<SetStateAction<Tag[]>>;
}

// Above the anchor when there is too little room below and enough above; else below.
export function placeAbove(anchor: { top: number; bottom: number }, height: number, windowHeight: number): boolean {
  const needed = (height || FALLBACK_HEIGHT) + GAP;
  return windowHeight - anchor.bottom < needed && anchor.top > needed;
}

export function CreateTagPopover({
  isOpen,
  onClose,
  buttonRef,
  recordingItem,
  pendingTags,
  setPendingTags,
}: CreateTagPopoverProps) {
  const { addToast } = useToast();
  const { addTag, isAdding } = useRecordingTags();
  const writePending = useIsTagWritePending(recordingItem.id);
  const [typedName, setTypedName] = useState("");
  const [color, setColor] = useState(TAG_COLORS[0].name);
  const [above, setAbove] = useState(false);
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!isOpen) return;
    const timer = setTimeout(() => {
      const anchor = buttonRef.current?.getBoundingClientRect();
      if (!anchor) return;
      setAbove(placeAbove(anchor, panel.current?.offsetHeight ?? 0, window.innerHeight));
    }, 0);
    return () => clearTimeout(timer);
  }, [isOpen, buttonRef]);

  const recordingTags = recordingItem.tags;
  useEffect(() => {
    if (isOpen && recordingTags) setPendingTags(recordingTags);
  }, [isOpen, recordingTags, setPendingTags]);

  if (!isOpen) return null;

  const trimmed = typedName.trim();

  const append = () => {
    if (!trimmed) return;
    if (pendingTags.some((tag) => tag.name.toLowerCase() === trimmed.toLowerCase())) {
      addToast({ type: "error", title: "Tag already exists", description: "Tag already exists in the list." });
      return;
    }
    setPendingTags([...pendingTags, { name: trimmed, color }]);
    setTypedName("");
  };

  const removePending = (name: string) =>
    setPendingTags(pendingTags.filter((tag) => tag.name.toLowerCase() !== name.toLowerCase()));

  const save = async () => {
    if (writePending) return;
    try {
      await addTag({ recordingId: recordingItem.id, tags: pendingTags, currentTags: recordingItem.tags ?? [] });
      setTypedName("");
      onClose();
    } catch {
      // The hook's toast has reported it; the editor keeps its content.
    }
  };

  return (
    <div
      ref={panel}
      role="dialog"
      aria-label="Add a Tag to keep things organized"
      className={cn(
        "absolute left-0 z-10 w-80 rounded-xl border border-gray-200 bg-white p-4 shadow-xl",
        above ? "bottom-full mb-2" : "top-full mt-2",
      )}
    >
      <div className="flex items-center justify-between">
        <h4 className="text-sm font-semibold">Add a Tag to keep things organized</h4>
        <button type="button" aria-label="Close" onClick={onClose} className="text-gray-500 hover:text-gray-800">
          <X className="h-4 w-4" />
        </button>
      </div>
      <input
        type="text"
        value={typedName}
        onChange={(event) => setTypedName(event.target.value)}
        placeholder="Label your meeting here"
        className="mt-3 w-full rounded-md border border-gray-300 p-2 text-sm focus:ring-2 focus:ring-blue-500 focus:outline-none"
      />
      <div className="mt-4">
        <p className="mb-2 text-[13px] font-medium">Select the color</p>
        <div className="flex gap-1">
          {TAG_COLORS.map((entry) => (
            <button
              key={entry.name}
              type="button"
              aria-label={`Select ${entry.name} color`}
              aria-pressed={entry.name === color}
              onClick={() => setColor(entry.name)}
              className={cn(
                "flex h-6 w-6 items-center justify-center rounded-full border-2",
                entry.name === color ? "border-gray-800" : "border-transparent",
              )}
            >
              <span className={cn("h-5 w-5 rounded-full border", entry.bg, entry.border)} />
            </button>
          ))}
        </div>
      </div>
      {pendingTags.length > 0 && (
        <div className="mt-3 flex flex-wrap gap-1" aria-label="Pending tags">
          {pendingTags.map((tag, i) => (
            <span key={`${tag.name}-${i}`} className={cn(getTagClasses(tag.color ?? "gray", "xs"), "font-bold uppercase")}>
              {tag.name}
              <X
                role="button"
                aria-label={`Remove pending tag ${tag.name}`}
                className="h-3 w-3 cursor-pointer"
                onClick={() => removePending(tag.name)}
              />
            </span>
          ))}
        </div>
      )}
      <button
        type="button"
        disabled={!trimmed}
        onClick={append}
        className="mt-3 text-sm text-gray-500 hover:text-gray-700 disabled:opacity-50"
      >
        + Add another tag
      </button>
      <div className="mt-3 flex justify-end">
        <button
          type="button"
          aria-label="Create tag"
          disabled={isAdding || writePending}
          onClick={save}
          className="flex h-8 w-8 items-center justify-center rounded-full bg-gray-100 disabled:opacity-60"
        >
          {isAdding ? <LoaderCircle className="h-4 w-4 animate-spin" /> : <ChevronRight className="h-4 w-4" />}
        </button>
      </div>
    </div>
  );
}

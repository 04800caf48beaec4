import { useIsMutating } from "@tanstack/react-query";
import { updateRecordingTags, type Tag } from "@/services/summary/tag";
import { useRefreshRecordings } from "./useRecordings";
import { useReportedMutation } from "./useReportedMutation";

const TAG_WRITE = ["recording-tags"];

interface TagWrite {
  recordingId: string;
  tags: Tag[];
  currentTags?: Tag[];
}

// Whether a tag write of this recording is under way anywhere on the page.
export function useIsTagWritePending(recordingId: string): boolean {
  return (
    useIsMutating({
      mutationKey: TAG_WRITE,
      predicate: (mutation) => (mutation.state.variables as TagWrite | undefined)?.recordingId === recordingId,
    }) > 0
  );
}

const sendTags = ({ recordingId, tags }: TagWrite) => updateRecordingTags(recordingId, [...tags]);

export function useRecordingTags() {
  const refreshRecordings = useRefreshRecordings();

  const add = useReportedMutation({
    mutationKey: TAG_WRITE,
    mutationFn: sendTags,
    success: ({ tags, currentTags }: TagWrite) =>
      tags.length > (currentTags ?? []).length
        ? { title: "Tag added", description: "Tag has been added to the recording." }
        : { title: "Tag updated", description: "Tag has been updated on the recording." },
    failure: "Failed to add tag",
    then: refreshRecordings,
  });
  const remove = useReportedMutation({
    mutationKey: TAG_WRITE,
    mutationFn: sendTags,
    success: () => ({ title: "Tag removed", description: "Tag has been removed from the recording." }),
    failure: "Failed to remove tag",
    then: refreshRecordings,
  });

  return {
    addTag: add.mutateAsync,
    removeTag: remove.mutateAsync,
    isAdding: add.isPending,
    isRemoving: remove.isPending,
  };
}

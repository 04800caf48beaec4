import type { RecordingItem } from "@/types/recordings/recording-list-view";
import type { Tag } from "@/types/recordings/tag";
import type { ServerResponse } from "@/types/server-response";
import { segment, summaryFetch, writeAnswer } from "./request";

// The tag record sits with the recording records (types/), which take it from there.
export type { Tag };

// Replaces the recording's whole tag list.
export async function updateRecordingTags(
  recordingId: string,
  tags: Tag[],
): Promise<ServerResponse<RecordingItem> | undefined> {
  const response = await summaryFetch(`/recordings/${segment(recordingId)}`, "Failed to update recording tags", {
    method: "PUT",
    body: { tags },
  });
  return writeAnswer<ServerResponse<RecordingItem>>(response);
}

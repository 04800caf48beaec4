import type { RecordingItem } from "@/types/recordings/recording-list-view";
import type { ServerResponse } from "@/types/server-response";
import { segment, summaryFetch, writeAnswer } from "./request";

// A tag as the recording carries it; tags from the service keep any further keys they have.
export interface Tag {
  name: string;
  color?: string;
  [key: string]: unknown;
}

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

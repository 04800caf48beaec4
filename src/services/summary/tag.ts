import type { RecordingItem } from "@/types/recordings/recording-list-view";
import type { Tag } from "@/types/recordings/tag";
import type { ServerResponse } from "@/types/server-response";
import { isRecord } from "./answer";
import { segment, summaryFetch, writeAnswer } from "./request";

// The tag record sits with the recording records (types/), which take it from there.
export type { Tag };

// A tag of the service's list, kept as it came; one without a name is not shown. A colour that
// names none of the tag colours is drawn gray.
export function readTag(value: unknown): Tag | null {
  return isRecord(value) && typeof value.name === "string" ? (value as Tag) : null;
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

import { SUMMARIZE_API_BASE_URL } from "@/config/api";
import { authHeaders } from "@/lib/getAuthHeader";
import type { RecordingItem } from "@/types/recordings/recording-list-view";
import { isId, isRecord, readList, readPage } from "./answer";
import { readFileItem } from "./file";
import { queryString, summaryFetch } from "./request";
import { readTag } from "./tag";

export interface TrackingStatus {
  data: { success: boolean; inProgress: boolean; finished: boolean; progress: number };
}

// Progress of one summary. Every failure (status, network, unreadable body) is the one text
// that ends with the tracking key.
export async function getTrackingStatus(trackingKey: string): Promise<TrackingStatus> {
  const failure = `Something went wrong when checking status for tracking key: ${trackingKey}`;
  try {
    const response = await fetch(`${SUMMARIZE_API_BASE_URL}/status-tracking/${encodeURIComponent(trackingKey)}`, {
      method: "GET",
      headers: authHeaders(),
    });
    if (!response.ok) throw new Error(`status ${response.status}`);
    const status = (await response.json()) as TrackingStatus;
    console.log("Tracking status:", status);
    return status;
  } catch (error) {
    console.error(failure, error);
    throw new Error(failure);
  }
}

export type SortKey = "createdAt" | "name";
export type SortType = "asc" | "desc";

export interface ListParams {
  limit?: number;
  skip?: number;
  key?: string;
  sortKey?: SortKey;
  sortType?: SortType;
}

// The list query: limit and skip whenever given, the texts only when non-empty.
export function buildQuery(params: ListParams = {}): string {
  const pairs: Array<[string, string]> = [];
  if (params.limit !== undefined) pairs.push(["limit", String(params.limit)]);
  if (params.skip !== undefined) pairs.push(["skip", String(params.skip)]);
  if (params.key) pairs.push(["key", params.key]);
  if (params.sortKey) pairs.push(["sortKey", params.sortKey]);
  if (params.sortType) pairs.push(["sortType", params.sortType]);
  return queryString(pairs);
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

// A recording of a list: one without an identity is left out; the fields the page shows are read,
// every other one is carried as it came. A text that is no text counts as empty (a participant so
// shows as an unnamed one, a title falls back), unreadable tags and links are left out, and a tag
// list that is no list stays none.
export function readRecording(value: unknown): RecordingItem | null {
  if (!isRecord(value) || !isId(value.id)) return null;
  return {
    ...value,
    name: text(value.name),
    slug: text(value.slug),
    description: text(value.description),
    tags: Array.isArray(value.tags) ? readList(value.tags, readTag) : null,
    participants: Array.isArray(value.participants) ? value.participants.map(text) : null,
    file: Array.isArray(value.file) ? readList(value.file, readFileItem) : [],
  } as RecordingItem;
}

async function getRecordingList(path: string, failure: string, params?: ListParams) {
  const response = await summaryFetch(`${path}${buildQuery(params)}`, failure);
  return readPage(await response.json(), readRecording, failure);
}

export function getMyRecordings(params?: ListParams) {
  return getRecordingList("/recordings", "Failed to fetch recordings", params);
}

export function getSharedWithMeRecordings(params?: ListParams) {
  return getRecordingList("/recordings/shared-with-me", "Failed to fetch shared recordings", params);
}

export function getAllAccessibleRecordings(params?: ListParams) {
  return getRecordingList("/recordings/all", "Failed to fetch all recordings", params);
}

import { SUMMARIZE_API_BASE_URL } from "@/config/api";
import { authHeaders } from "@/lib/getAuthHeader";
import type { RecordingItem } from "@/types/recordings/recording-list-view";
import type { PaginatedResponse } from "@/types/server-response";
import { queryString, summaryFetch } from "./request";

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

async function getRecordingList(path: string, failure: string, params?: ListParams) {
  const response = await summaryFetch(`${path}${buildQuery(params)}`, failure);
  return (await response.json()) as PaginatedResponse<RecordingItem>;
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

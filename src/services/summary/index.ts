import { SUMMARIZE_API_BASE_URL } from "@/config/api";
import { authHeaders } from "@/lib/getAuthHeader";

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

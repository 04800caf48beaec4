import { SUMMARIZE_API_BASE_URL } from "@/config/api";
import { authHeaders } from "@/lib/getAuthHeader";

// An identifier placed in a path, as one segment.
export function segment(id: string): string {
  return encodeURIComponent(id);
}

// A form-encoded query of the given pairs, in order, after "?"; nothing when there are none.
export function queryString(pairs: Array<[string, string]>): string {
  return pairs.length === 0 ? "" : `?${new URLSearchParams(pairs).toString()}`;
}

// One request to the summary service. A status outside 2xx fails with `failure`; a network
// failure fails with the web view's own error.
export async function summaryFetch(
  path: string,
  failure: string,
  init: { method?: string; body?: unknown } = {},
): Promise<Response> {
  const response = await fetch(`${SUMMARIZE_API_BASE_URL}${path}`, {
    method: init.method ?? "GET",
    headers: authHeaders(),
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  });
  if (!response.ok) throw new Error(failure);
  return response;
}

// The parsed answer of a write; a 2xx answer with an empty body is a success without a record.
export async function writeAnswer<T>(response: Response): Promise<T | undefined> {
  const text = await response.text();
  return text.trim() === "" ? undefined : (JSON.parse(text) as T);
}

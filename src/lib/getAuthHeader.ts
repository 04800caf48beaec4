import { getAccessToken } from "@/lib/accessToken";

// Headers of every summary-service request: JSON, and the bearer token read anew at each call.
export function authHeaders(): Record<string, string> {
  return {
    "Content-Type": "application/json",
    Authorization: `Bearer ${getAccessToken()}`,
  };
}

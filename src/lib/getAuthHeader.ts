import { getAccessToken } from "@/lib/accessToken";

// Raised instead of sending a request without a token: the user is signed out.
export class SignedOutError extends Error {
  constructor() {
    super("You are signed out. Please sign in again.");
    this.name = "SignedOutError";
  }
}

export function isSignedOutError(error: unknown): boolean {
  return error instanceof SignedOutError;
}

// Headers of every summary-service request: JSON, and the bearer token read anew at each call.
// Without a token no request goes out.
export function authHeaders(): Record<string, string> {
  const token = getAccessToken();
  if (!token) throw new SignedOutError();
  return {
    "Content-Type": "application/json",
    Authorization: `Bearer ${token}`,
  };
}

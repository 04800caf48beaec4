// The sign-in callback link "velmora://velmora.desktop/auth/result?code=…&provider=…&state=…",
// judged against the browser sign-in that this page started.
import type { AuthProviderType } from "@/services/auth";

// How long a browser sign-in waits for its link.
export const SIGN_IN_LIFETIME_MS = 10 * 60 * 1000;

export interface PendingSignIn {
  provider: AuthProviderType;
  // The `state` of a Google sign-in; an Apple sign-in has none.
  state?: string;
  // When its link stops counting (milliseconds since the epoch).
  expiresAt: number;
}

export function pendingSignIn(provider: AuthProviderType, state?: string, now = Date.now()): PendingSignIn {
  return { provider, state, expiresAt: now + SIGN_IN_LIFETIME_MS };
}

export type CallbackOutcome =
  | { kind: "none" }
  | { kind: "ignored"; reason: string }
  | { kind: "no-code"; provider: AuthProviderType }
  | { kind: "code"; code: string; provider: AuthProviderType };

function parseCallback(text: string): URL | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  const exact =
    url.protocol === "velmora:" &&
    url.host === "velmora.desktop" &&
    url.pathname === "/auth/result" &&
    url.username === "" &&
    url.password === "";
  return exact ? url : null;
}

// The first callback link among `urls` and what to do with it. A link counts only while a
// browser sign-in of its provider is pending and not expired; a Google link must carry that
// sign-in's `state`. An Apple link carries none, so the pending sign-in is all that vouches for it.
export function readCallbackLinks(
  urls: readonly unknown[],
  pending: PendingSignIn | null,
  now = Date.now(),
): CallbackOutcome {
  let url: URL | null = null;
  for (const text of urls) {
    url = typeof text === "string" ? parseCallback(text) : null;
    if (url) break;
  }
  if (!url) return { kind: "none" };
  const query = url.searchParams;
  const provider: AuthProviderType = query.get("provider") === "apple" ? "apple" : "google";
  if (!pending) return { kind: "ignored", reason: "no browser sign-in is pending" };
  if (now >= pending.expiresAt) return { kind: "ignored", reason: "the browser sign-in has expired" };
  if (pending.provider !== provider) return { kind: "ignored", reason: `a ${pending.provider} sign-in is pending` };
  if (provider === "google" && (pending.state === undefined || query.get("state") !== pending.state))
    return { kind: "ignored", reason: "its state does not match the pending sign-in" };
  const code = query.get("code");
  return code ? { kind: "code", code, provider } : { kind: "no-code", provider };
}

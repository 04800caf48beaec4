// The signed-in user's access token, held in memory for the run. The sign-in state
// (contexts/AuthContext) is its only writer; every request header and native upload argument
// reads it here, never from storage.

let current: string | null = null;
const changeListeners = new Set<() => void>();

export function getAccessToken(): string | null {
  return current;
}

// Listeners hear of every change of the token, at once: a sign-in, a sign-out, another user.
export function setAccessToken(token: string | null): void {
  const next = token && token.length > 0 ? token : null;
  if (next === current) return;
  current = next;
  for (const listener of changeListeners) listener();
}

export function onAccessTokenChange(listener: () => void): void {
  changeListeners.add(listener);
}

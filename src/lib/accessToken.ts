// The signed-in user's access token, held in memory for the run. The sign-in state
// (contexts/AuthContext) is its only writer; every request header and native upload argument
// reads it here, never from storage.

let current: string | null = null;

export function getAccessToken(): string | null {
  return current;
}

export function setAccessToken(token: string | null): void {
  current = token && token.length > 0 ? token : null;
}

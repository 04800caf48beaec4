import { GOOGLE_AUTH_URL, GOOGLE_CLIENT_ID, GOOGLE_REDIRECT_URI, GOOGLE_SCOPE } from "@/config/google";

// Up to 13 base-36 digits of a random fraction, drawn from the system's secure source.
function randomRun(): string {
  const words = new Uint32Array(2);
  crypto.getRandomValues(words);
  // 53 random bits, as a fraction in [0, 1).
  const fraction = ((words[0] >>> 5) * 2 ** 26 + (words[1] >>> 6)) / 2 ** 53;
  return fraction.toString(36).substring(2, 15);
}

export function generateRandomState(): string {
  return randomRun() + randomRun();
}

export interface GoogleAuthAddress {
  url: string;
  state: string;
}

// The address where the Google sign-in begins, and the `state` it carries.
export function generateGoogleAuthUrl(): GoogleAuthAddress {
  const state = generateRandomState();
  const query = new URLSearchParams({
    client_id: GOOGLE_CLIENT_ID,
    redirect_uri: GOOGLE_REDIRECT_URI,
    response_type: "code",
    scope: GOOGLE_SCOPE,
    access_type: "offline",
    prompt: "consent",
    state,
  });
  return { url: `${GOOGLE_AUTH_URL}?${query.toString()}`, state };
}

import { AUTH_API_URL } from "@/config/api";

// The address where the Apple sign-in begins; the sign-in service runs it.
export function generateAppleAuthUrl(): string {
  return `${AUTH_API_URL}/auth/oauth/apple`;
}

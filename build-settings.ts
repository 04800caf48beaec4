// The page's build-time settings: read from the build environment once, written into the page
// as constants. An empty or absent setting takes its fallback.
import { SERVICE_FALLBACKS } from "./service-fallbacks.mjs";

export interface BuildSettings {
  AUTH_API_URL: string;
  STORAGE_API_BASE_URL: string;
  SUMMARIZE_API_BASE_URL: string;
  TERM_CONDITION_LINK: string;
  PRIVACY_POLICY_LINK: string;
  GOOGLE_CLIENT_ID: string;
  GOOGLE_REDIRECT_URI: string;
  DEV_USER_INFO: string;
  DEV_ACCESS_TOKEN: string;
}

const TEST_SITE = "https://test.velmora.ai";

export function resolveBuildSettings(env: Record<string, string | undefined>): BuildSettings {
  const orElse = (key: string, fallback: string) => (env[key] ? (env[key] as string) : fallback);
  return {
    AUTH_API_URL: orElse("AUTH_API_BASE_URL", SERVICE_FALLBACKS.AUTH_API_BASE_URL),
    STORAGE_API_BASE_URL: orElse("STORAGE_API_BASE_URL", SERVICE_FALLBACKS.STORAGE_API_BASE_URL),
    SUMMARIZE_API_BASE_URL: orElse("SUMMARY_API_BASE_URL", SERVICE_FALLBACKS.SUMMARY_API_BASE_URL),
    TERM_CONDITION_LINK: orElse("TERM_CONDITION_LINK", `${TEST_SITE}/en/termsofservice`),
    PRIVACY_POLICY_LINK: orElse("PRIVACY_POLICY_LINK", `${TEST_SITE}/en/privacypolicy`),
    GOOGLE_CLIENT_ID: env.GOOGLE_CLIENT_ID ?? "",
    GOOGLE_REDIRECT_URI: env.GOOGLE_REDIRECT_URI ?? "",
    DEV_USER_INFO: env.DEV_USER_INFO ?? "",
    DEV_ACCESS_TOKEN: env.DEV_ACCESS_TOKEN ?? "",
  };
}

// Vite `define` entries: each setting becomes the global constant __NAME__.
export function defineBuildSettings(env: Record<string, string | undefined>): Record<string, string> {
  return Object.fromEntries(
    Object.entries(resolveBuildSettings(env)).map(([key, value]) => [`__${key}__`, JSON.stringify(value)]),
  );
}

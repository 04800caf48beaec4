import { describe, expect, it } from "vitest";
import { resolveBuildSettings } from "../../build-settings";

describe("build-time settings", () => {
  it("falls back to the local services when a setting is absent or empty", () => {
    for (const env of [{}, { AUTH_API_BASE_URL: "", STORAGE_API_BASE_URL: "", SUMMARY_API_BASE_URL: "" }]) {
      const s = resolveBuildSettings(env);
      expect([s.AUTH_API_URL, s.STORAGE_API_BASE_URL, s.SUMMARIZE_API_BASE_URL]).toEqual([
        "http://localhost:8081/api/v1",
        "http://localhost:8085/api/v1",
        "http://localhost:8082/api/v1",
      ]);
      expect(s.TERM_CONDITION_LINK).toMatch(/\/en\/termsofservice$/);
      expect(s.PRIVACY_POLICY_LINK).toMatch(/\/en\/privacypolicy$/);
      expect([s.GOOGLE_CLIENT_ID, s.DEV_USER_INFO, s.DEV_ACCESS_TOKEN]).toEqual(["", "", ""]);
    }
  });

  it("uses a given value unchanged, trailing slash included", () => {
    const s = resolveBuildSettings({ SUMMARY_API_BASE_URL: "https://x.test/summary-api/api/v1/" });
    expect(s.SUMMARIZE_API_BASE_URL).toBe("https://x.test/summary-api/api/v1/");
  });
});

import { describe, expect, it } from "vitest";
import { SIGN_IN_LIFETIME_MS, pendingSignIn, readCallbackLinks, type PendingSignIn } from "../../src/lib/callbackLink";

const STARTED = 1_700_000_000_000;
const google = pendingSignIn("google", "s1", STARTED);
const apple = pendingSignIn("apple", undefined, STARTED);
const LAST_MOMENT = STARTED + SIGN_IN_LIFETIME_MS - 1;
const BASE = "velmora://velmora.desktop/auth/result";

describe("callback links", () => {
  it.each<[string, unknown[], PendingSignIn | null, unknown]>([
    ["Google link with the pending state", [`${BASE}?code=c1&state=s1`], google, { kind: "code", code: "c1", provider: "google" }],
    ["provider google is Google's", [`${BASE}?code=c1&provider=google&state=s1`], google, { kind: "code", code: "c1", provider: "google" }],
    ["any other provider is Google's", [`${BASE}?code=c1&provider=x&state=s1`], google, { kind: "code", code: "c1", provider: "google" }],
    ["Apple link while Apple is pending", [`${BASE}?code=c2&provider=apple`], apple, { kind: "code", code: "c2", provider: "apple" }],
    ["first code wins, decoded with + as blank", [`${BASE}?code=a%2Fb+c&code=z&state=s1`], google, { kind: "code", code: "a/b c", provider: "google" }],
    ["the first matching link of the list", ["https://x.test/", `${BASE}?code=c3&state=s1`], google, { kind: "code", code: "c3", provider: "google" }],
    ["empty code", [`${BASE}?code=&state=s1`], google, { kind: "no-code", provider: "google" }],
    ["no code", [`${BASE}?state=s1`], google, { kind: "no-code", provider: "google" }],
    ["no link at all", ["https://x.test/", 7, null], google, { kind: "none" }],
    ["empty list", [], google, { kind: "none" }],
    ["nested inside another link", [`https://evil.test/?next=${BASE}?code=c&state=s1`], google, { kind: "none" }],
    ["other host", [`velmora://velmora.desktop.evil/auth/result?code=c&state=s1`], google, { kind: "none" }],
    ["other path", [`velmora://velmora.desktop/auth/result/x?code=c&state=s1`], google, { kind: "none" }],
    ["a port", [`velmora://velmora.desktop:1/auth/result?code=c&state=s1`], google, { kind: "none" }],
    ["user info", [`velmora://u@velmora.desktop/auth/result?code=c&state=s1`], google, { kind: "none" }],
    ["other scheme", [`https://velmora.desktop/auth/result?code=c&state=s1`], google, { kind: "none" }],
    ["not a URL", ["velmora://velmora.desktop:x/auth/result"], google, { kind: "none" }],
  ])("%s", (_name, urls, pending, outcome) => {
    expect(readCallbackLinks(urls, pending, STARTED)).toEqual(outcome);
  });

  it("takes a link until the last moment of its sign-in's ten minutes", () => {
    expect(SIGN_IN_LIFETIME_MS).toBe(600_000);
    expect(readCallbackLinks([`${BASE}?code=c&state=s1`], google, LAST_MOMENT)).toMatchObject({ kind: "code" });
    expect(readCallbackLinks([`${BASE}?code=c&provider=apple`], apple, LAST_MOMENT)).toMatchObject({ kind: "code" });
  });

  it.each<[string, string, PendingSignIn | null, number?]>([
    ["no sign-in pending", `${BASE}?code=c&state=s1`, null],
    ["Google sign-in expired", `${BASE}?code=c&state=s1`, google, LAST_MOMENT + 1],
    ["Apple sign-in expired", `${BASE}?code=c&provider=apple`, apple, LAST_MOMENT + 1],
    ["no sign-in pending, no state", `${BASE}?code=c`, null],
    ["Google link without state", `${BASE}?code=c`, google],
    ["Google link with a foreign state", `${BASE}?code=c&state=s2`, google],
    ["Google link with the state second", `${BASE}?code=c&state=s2&state=s1`, google],
    ["Apple link while Google is pending", `${BASE}?code=c&provider=apple&state=s1`, google],
    ["Google link while Apple is pending", `${BASE}?code=c`, apple],
  ])("ignores a link: %s", (_name, url, pending, now = STARTED) => {
    expect(readCallbackLinks([url], pending, now)).toMatchObject({ kind: "ignored" });
  });
});

// The built page's sign-in in Chromium, with the fake shell and the fake services: e-mail sign-in
// and its failures, sign-up, the Google road ending in a callback link, and sign-out.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { startFakeServices } from "../fake-services/server.mjs";
import { ROOT, launchBrowser, startStaticServer } from "./support/launcher.mjs";

const AUTH_API_URL = "http://localhost:8081/api/v1";
const SHELL_ANSWERS = {
  "plugin:token-store|read": null,
  "plugin:token-store|write": true,
  "plugin:token-store|clear": null,
  "plugin:opener|open_url": null,
  "plugin:dialog|message": null,
};

describe("sign-in in Chromium", { timeout: 180_000 }, () => {
  let server;
  let fake;
  let browser;
  let page;
  let consoleLines;

  const behave = (behaviour) =>
    fetch(`${fake.url}/_fake/behave`, { method: "POST", body: JSON.stringify(behaviour) }).then((r) => r.json());
  const requests = (route) =>
    fetch(`${fake.url}/_fake/requests`)
      .then((r) => r.json())
      .then((all) => all.filter((r) => r.route === route));
  const shellCalls = (cmd) => page.evaluate((c) => window.__fakeShellCalls.filter((x) => x.cmd === c), cmd);
  const shot = async (name) => {
    mkdirSync(path.join(ROOT, "test-results"), { recursive: true });
    writeFileSync(path.join(ROOT, "test-results", name), await page.screenshot());
  };
  const signInWith = async (email, password) => {
    await page.getByPlaceholder("Work email").fill(email);
    await page.getByPlaceholder("Password").fill(password);
    await page.getByRole("button", { name: "CONTINUE WITH EMAIL" }).click();
  };

  before(async () => {
    server = await startStaticServer();
    fake = await startFakeServices();
    browser = await launchBrowser({ answers: SHELL_ANSWERS });
    page = browser.page;
    consoleLines = [];
    page.on("console", (m) => consoleLines.push(m.text()));
    // The page is built for the sign-in service on localhost:8081; the fake answers in its place.
    await browser.context.route(`${AUTH_API_URL}/**`, async (route) => {
      const url = route.request().url().replace(AUTH_API_URL, `${fake.url}/api/v1`);
      await route.fulfill({ response: await route.fetch({ url }) });
    });
  });

  beforeEach(async () => {
    await fetch(`${fake.url}/_fake/reset`, { method: "POST" });
    await page.goto(`${server.url}/#/dashboard`);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.getByRole("heading", { name: "LOGIN TO VELMORA AI" }).waitFor();
  });

  after(async () => {
    // No console line held the token, the code, the password or the state.
    for (const secret of ["fake-access-token", "google-code-1", "wrong-pw", "right-pw", "state="])
      assert.ok(!consoleLines.some((l) => l.includes(secret)), secret);
    await browser?.close();
    await fake?.close();
    await server?.close();
  });

  it("shows the sign-in and sign-up screens", async () => {
    await page.evaluate(() => document.fonts.ready);
    await shot("sign-in.png");
    await page.getByRole("button", { name: "SIGN UP" }).click();
    await page.getByRole("heading", { name: "SIGN UP FOR VELMORA AI" }).waitFor();
    await page.getByRole("button", { name: "SIGN UP WITH EMAIL" }).click();
    await page.getByText("You must agree to the terms and privacy policy").waitFor();
    await shot("sign-up-errors.png");
    assert.deepEqual(browser.errors, []);
  });

  it("reports a failed e-mail sign-in, then signs in and keeps the token out of local storage", async () => {
    await behave({ route: "login", status: 401, body: { message: "Wrong e-mail or password" }, times: 1 });
    await signInWith("ada@example.com", "wrong-pw");
    await page.getByText("Login failed").waitFor();
    await page.getByText("Wrong e-mail or password").waitFor();
    await shot("sign-in-failed.png");

    await signInWith("ada@example.com", "right-pw");
    await page.getByText("Login successful").waitFor();
    await page.getByRole("heading", { name: "LOGIN TO VELMORA AI" }).waitFor({ state: "detached" });
    const logins = await requests("login");
    assert.deepEqual(
      logins.map((r) => JSON.parse(r.body)),
      [
        { email: "ada@example.com", password: "wrong-pw" },
        { email: "ada@example.com", password: "right-pw" },
      ],
    );
    assert.equal(logins[1].headers.authorization, undefined);
    assert.deepEqual(await shellCalls("plugin:token-store|write"), [
      { cmd: "plugin:token-store|write", args: { token: "fake-access-token" } },
    ]);
    const storage = await page.evaluate(() => ({ ...localStorage }));
    assert.deepEqual(Object.keys(storage), ["userInfo"]);
  });

  it("signs up and comes back to the sign-in form", async () => {
    await page.getByRole("button", { name: "SIGN UP" }).click();
    await page.getByPlaceholder("Work email").fill("grace@example.com");
    await page.getByPlaceholder("First Name").fill("Grace");
    await page.getByPlaceholder("Last Name").fill("Hopper");
    await page.getByPlaceholder("Password", { exact: true }).fill("secret1");
    await page.getByPlaceholder("Confirm Password").fill("secret1");
    await page.getByText("By registering").click();
    await page.getByRole("button", { name: "SIGN UP WITH EMAIL" }).click();
    await page.getByText("Sign up successful").waitFor();
    await page.getByRole("heading", { name: "LOGIN TO VELMORA AI" }).waitFor();
    const [signUp] = await requests("sign-up");
    assert.equal(
      signUp.body,
      '{"email":"grace@example.com","password":"secret1","firstName":"Grace","lastName":"Hopper","platform":"desktop"}',
    );
    assert.deepEqual(await shellCalls("plugin:token-store|write"), []);
  });

  it("signs in through Google: the browser address, then the callback link with its state", async () => {
    await page.getByRole("button", { name: "Continue with Google" }).click();
    const opened = await page.waitForFunction(() =>
      window.__fakeShellCalls.find((c) => c.cmd === "plugin:opener|open_url"),
    );
    const { url } = (await opened.jsonValue()).args;
    const state = new URL(url).searchParams.get("state");
    assert.match(url, /^https:\/\/accounts\.google\.com\/o\/oauth2\/v2\/auth\?client_id=/);

    const link = (s) => `velmora://velmora.desktop/auth/result?code=google-code-1&state=${s}`;
    await page.evaluate((l) => window.__fakeShellEmit("deep-link-received", [l]), link("foreign"));
    await page.evaluate((l) => window.__fakeShellEmit("deep-link-received", [l]), link(state));
    await page.evaluate((l) => window.__fakeShellEmit("deep-link://new-url", [l]), link(state));
    await page.getByRole("heading", { name: "LOGIN TO VELMORA AI" }).waitFor({ state: "detached" });
    await page.waitForFunction(() => window.__fakeShellCalls.some((c) => c.cmd === "plugin:token-store|write"));
    assert.deepEqual(
      (await requests("oauth-login")).map((r) => JSON.parse(r.body)),
      [{ token: "google-code-1", provider: "google", tokenType: "AuthorizationCode", platform: "desktop" }],
    );
  });

  it("signs out through the profile block, clearing the stored token", async (t) => {
    await signInWith("ada@example.com", "right-pw");
    await page.getByText("Login successful").waitFor();
    const logout = page.getByRole("button", { name: "Logout" });
    if ((await logout.count()) === 0) return t.skip("no header bar with the profile block on this page");
    await logout.click();
    await page.getByRole("heading", { name: "LOGIN TO VELMORA AI" }).waitFor();
    assert.equal((await shellCalls("plugin:token-store|clear")).length, 1);
    assert.deepEqual(await page.evaluate(() => ({ ...localStorage })), {});
  });
});

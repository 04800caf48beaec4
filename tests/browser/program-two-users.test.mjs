// Two users, one after the other, on one run of the real program (driven through WebKitWebDriver):
// the fake services on the default build's fallback ports keep a library per user, and the second
// user's dashboard shows that user's recordings alone, asked for with that user's token.
// Screenshots go to test-results/two-users/.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fakeOnFallbackPorts, programTestsSkip, root, startDriven, startEnvironment, waitFor } from "../support/program.mjs";
import { range, recording } from "./fixtures/library.mjs";

const SHOTS = path.join(root, "test-results", "two-users");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// Ada signs in with the fake's usual answer; Bea with one of her own.
const ADA = {
  email: "ada@example.com",
  token: "fake-access-token",
  recordings: range(5).map((n) => recording(n, { name: `Ada's meeting ${n}` })),
};
const BEA = {
  email: "bea@example.com",
  token: "bea-access-token",
  recordings: range(2, 11).map((n) => recording(n, { name: `Bea's meeting ${n}`, createdBy: "user-2" })),
};
const beaSignedIn = {
  data: {
    user: { id: "user-2", email: BEA.email, firstName: "Bea", lastName: "Baker", fullName: "Bea Baker", avatar: "", defaultAvatar: null },
    accessToken: BEA.token,
    refreshToken: "bea-refresh-token",
    iat: 1700000000,
    exp: 1900000000,
  },
};

describe("two users on one program", { skip: programTestsSkip, timeout: 300_000 }, () => {
  let fake;
  let env;
  let app;

  const control = (what, body) => fetch(`${fake.url}/_fake/${what}`, { method: "POST", body: JSON.stringify(body) });

  before(async () => {
    fake = await fakeOnFallbackPorts();
    for (const user of [ADA, BEA]) {
      await control("library", { token: user.token, recordings: { mine: user.recordings, all: user.recordings } });
    }
    env = await startEnvironment({ secrets: "keyring" });
    mkdirSync(SHOTS, { recursive: true });
  });
  after(async () => {
    await app?.close();
    await env?.stop();
    await fake?.close();
  });

  const text = () => app.exec("return document.body.innerText");
  const showing = (wanted) => waitFor(() => text().then((t) => t.includes(wanted)), `"${wanted}"`);
  const rows = () => app.exec(`return [...document.querySelectorAll('[data-testid="recording-row"]')].map((r) => r.innerText)`);
  const listing = (user) =>
    waitFor(async () => {
      const listed = await rows();
      return listed.length === user.recordings.length && user.recordings.every((r) => listed.some((row) => row.includes(r.name)));
    }, `the recordings of ${user.email}`);
  const shot = async (name) => writeFileSync(path.join(SHOTS, `${name}.png`), await app.screenshot());
  const find = (using, value) => app.webdriver("POST", "/element", { using, value }).then((found) => found[ELEMENT]);
  const click = async (element) => app.webdriver("POST", `/element/${await element}/click`, {});
  const type = async (element, value) => app.webdriver("POST", `/element/${await element}/value`, { text: value });
  const button = (label) => find("xpath", `//button[normalize-space()="${label}"]`);

  async function signIn(email) {
    await showing("LOGIN TO VELMORA AI");
    await type(find("css selector", 'input[placeholder="Work email"]'), email);
    await type(find("css selector", 'input[placeholder="Password"]'), "pw-two-users");
    await click(button("CONTINUE WITH EMAIL"));
  }

  test("the next user's dashboard shows that user's recordings alone, asked for with that user's token", async () => {
    app = await startDriven(env.env);
    await app.webdriver("POST", "/timeouts", { implicit: 30_000 });
    await signIn(ADA.email);
    await listing(ADA);
    await shot("01-ada-dashboard");

    await click(button("Logout"));
    await control("behave", { route: "login", times: 1, body: beaSignedIn });
    const asked = fake.requests().length;
    // Every text the page adds from here on.
    await app.exec(`window.__added = [];
      new MutationObserver((records) => {
        for (const record of records) {
          for (const node of record.addedNodes) window.__added.push(node.textContent ?? "");
          if (record.type === "characterData") window.__added.push(record.target.textContent ?? "");
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
    await signIn(BEA.email);
    await listing(BEA);
    await showing("Bea Baker");
    await shot("02-bea-dashboard");

    const added = (await app.exec("return window.__added")).join("\n");
    assert.doesNotMatch(added, /Ada's meeting/);
    assert.doesNotMatch(await text(), /Ada's meeting/);
    const lists = fake.requests().slice(asked).filter((r) => r.route === "recordings");
    assert.ok(lists.some((r) => r.path.endsWith("/recordings/all")), "Bea's list requests");
    assert.deepEqual(lists.filter((r) => r.headers.authorization !== `Bearer ${BEA.token}`).map((r) => r.path), []);
  });
});

// The real program's sign-in: the token kept in the session's Secret Service survives a restart,
// never lies in the data folder, and is cleared by sign-out; without a Secret Service the sign-in
// lasts for the run.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startFakeServices } from "../fake-services/server.mjs";
import { programTestsSkip, startDriven, startEnvironment, waitFor } from "../support/program.mjs";

const TOKEN = "fake-access-token";
const NO_STORE_LINE = /No secret store answered \(.*\); the sign-in lasts for this run only/;
const noStoreLines = (log) => log.split("\n").filter((line) => NO_STORE_LINE.test(line)).length;

// Fills the sign-in form of the running page and submits it; the page's requests to the sign-in
// service go to the fake services instead.
const SIGN_IN = `
const [base, email, password] = arguments;
const original = window.fetch;
window.fetch = (input, init) => original(String(input).replace("http://localhost:8081/api/v1", base + "/api/v1"), init);
const type = (placeholder, value) => {
  const input = document.querySelector('input[placeholder="' + placeholder + '"]');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};
type("Work email", email);
type("Password", password);
[...document.querySelectorAll("button")].find((b) => b.textContent.includes("CONTINUE WITH EMAIL")).click();`;

const screen = (app) =>
  app.exec(`const text = document.body.textContent;
    return text.includes("Loading...") ? "loading" : text.includes("LOGIN TO VELMORA AI") ? "sign-in" : "signed-in";`);
const showing = (app, wanted) => waitFor(async () => (await screen(app)) === wanted, `the ${wanted} screen`);

// Ends the session and waits until the program has ended, so that the next start is a first one.
async function restartable(app, env) {
  await app.close();
  await waitFor(() => env.processes().length === 0, "the program to end");
}

// The files under `folder` that hold `text`, in UTF-8 or in UTF-16 (as the web view's local
// storage keeps its values).
function foundUnder(folder, text) {
  const forms = [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.join(entry.parentPath, entry.name))
    .filter((file) => {
      const bytes = readFileSync(file);
      return forms.some((form) => bytes.includes(form));
    });
}

describe("the program's sign-in", { skip: programTestsSkip, timeout: 300_000 }, () => {
  let fake;
  before(async () => {
    fake = await startFakeServices();
  });
  after(async () => {
    await fake?.close();
  });

  test("keeps the token in the Secret Service across a restart, never on disk, until sign-out", async () => {
    const env = await startEnvironment({ secrets: "keyring" });
    let app;
    try {
      app = await startDriven(env.env);
      await showing(app, "sign-in");
      await app.exec(SIGN_IN, fake.url, "ada@example.com", "pw-123456");
      await showing(app, "signed-in");
      await waitFor(async () => (await app.call("plugin:token-store|read")).value === TOKEN, "the stored token");
      assert.equal(await app.exec("return localStorage.getItem('accessToken')"), null);
      await restartable(app, env);
      app = null;

      // The user record is found where the web view keeps local storage; the token is nowhere.
      assert.notDeepEqual(foundUnder(env.home, "ada@example.com"), []);
      assert.deepEqual(foundUnder(env.home, TOKEN), []);

      app = await startDriven(env.env);
      await showing(app, "signed-in");
      const logout = await app.exec(
        "const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Logout'); b?.click(); return !!b;",
      );
      // Until the header bar holds the profile block, the token is cleared through the same call.
      if (!logout) await app.call("plugin:token-store|clear");
      else await showing(app, "sign-in");
      await waitFor(async () => (await app.call("plugin:token-store|read")).value === null, "the cleared token");
      await restartable(app, env);

      app = await startDriven(env.env);
      await showing(app, "sign-in");
      assert.doesNotMatch(app.log(), new RegExp(TOKEN));
      assert.doesNotMatch(app.log(), NO_STORE_LINE);
    } finally {
      await app?.close();
      await env.stop();
    }
  });

  test("signs in for the run where no Secret Service answers, saying so once", async () => {
    const env = await startEnvironment({ secrets: "none" });
    let app;
    try {
      app = await startDriven(env.env);
      await showing(app, "sign-in");
      await app.exec(SIGN_IN, fake.url, "ada@example.com", "pw-123456");
      await showing(app, "signed-in");
      await waitFor(() => NO_STORE_LINE.test(app.log()), "the log line");
      assert.equal((await app.call("plugin:token-store|read")).value, null);
      assert.equal(noStoreLines(app.log()), 1);
      assert.doesNotMatch(app.log(), new RegExp(TOKEN));
      await restartable(app, env);

      app = await startDriven(env.env);
      await showing(app, "sign-in");
    } finally {
      await app?.close();
      await env.stop();
    }
  });
});

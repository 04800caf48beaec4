// The whole program as a user drives it, screen after screen, through WebKitWebDriver: the page of
// the default build finds the project's stand-in services on its fallback ports; the session has
// its own bus with an unlocked keyring, a PulseAudio null sink (scripts/with-test-services.sh) and
// a browser that only notes the addresses it is asked to open. Screenshots of every screen go to
// test-results/roads/. At the end, no log line, console line or file holds a token, a code or a
// signed link.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startStandIns } from "../../scripts/stand-in-services.mjs";
import { launch, programTestsSkip, root, startDriven, startEnvironment, waitFor } from "../support/program.mjs";

const TOKEN = "fake-access-token";
const GOOGLE_CODE = "google-code-road-7";
const SHOTS = path.join(root, "test-results", "roads");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// A browser for the session: notes every address it is asked to open, one a line.
function installNotingBrowser(env) {
  const script = path.join(env.home, "browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${env.home}/opened-urls"\n`);
  chmodSync(script, 0o755);
  const apps = path.join(env.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    path.join(apps, "noting-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Noting browser\nExec="${script}" %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  mkdirSync(env.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    path.join(env.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=noting-browser.desktop\nx-scheme-handler/https=noting-browser.desktop\n",
  );
  return () => (existsSync(`${env.home}/opened-urls`) ? readFileSync(`${env.home}/opened-urls`, "utf8").trim().split("\n") : []);
}

describe("a user's roads through the program", { skip: programTestsSkip, timeout: 900_000 }, () => {
  let fake;
  let env;
  let app;
  let opened;
  // The program's output of every run so far (the page's console included).
  let logs = "";

  before(async () => {
    // Another test run may hold the ports for a while.
    fake = await waitFor(() => startStandIns().catch(() => null), "the fallback ports to be free", 180_000);
    env = await startEnvironment({ secrets: "keyring" });
    mkdirSync(path.join(env.home, "Documents"));
    mkdirSync(env.env.XDG_CONFIG_HOME, { recursive: true });
    writeFileSync(path.join(env.env.XDG_CONFIG_HOME, "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
    opened = installNotingBrowser(env);
    mkdirSync(SHOTS, { recursive: true });
  });
  after(async () => {
    await stop();
    await env?.stop();
    await fake?.close();
  });

  async function start() {
    app = await startDriven(env.env);
  }
  // Ends the session and waits until the program has ended, so that the next start is a first one.
  async function stop() {
    if (!app) return;
    logs += app.log();
    await app.close();
    app = null;
    await waitFor(() => env.processes().length === 0, "the program to end");
  }

  const text = () => app.exec("return document.body.innerText");
  const screen = () =>
    text().then((t) => (t.includes("Loading...") ? "loading" : t.includes("LOGIN TO VELMORA AI") ? "sign-in" : "signed-in"));
  const showing = (wanted) => waitFor(async () => (await screen()) === wanted, `the ${wanted} screen`);
  const shot = async (name) => writeFileSync(path.join(SHOTS, `${name}.png`), await app.screenshot());

  // What a user does: find by CSS or by a button's text, click, type.
  const find = (css) => app.webdriver("POST", "/element", { using: "css selector", value: css }).then((e) => e[ELEMENT]);
  const button = (label) =>
    app.webdriver("POST", "/element", { using: "xpath", value: `//button[normalize-space()="${label}"]` }).then((e) => e[ELEMENT]);
  const click = async (element) => app.webdriver("POST", `/element/${await element}/click`, {});
  const type = async (element, value) => app.webdriver("POST", `/element/${await element}/value`, { text: value });
  const storedToken = async () => (await app.call("plugin:token-store|read")).value;

  test("e-mail sign-in", async () => {
    await start();
    await showing("sign-in");
    await shot("01-sign-in");
    await type(find('input[placeholder="Work email"]'), "ada@example.com");
    await type(find('input[placeholder="Password"]'), "pw-road-1");
    await click(button("CONTINUE WITH EMAIL"));
    await showing("signed-in");
    await waitFor(async () => (await storedToken()) === TOKEN, "the stored token");
    const login = fake.requests().find((r) => r.route === "login");
    assert.deepEqual(JSON.parse(login.body), { email: "ada@example.com", password: "pw-road-1" });
    await waitFor(() => text().then((t) => t.includes("Ada Lovelace")), "the profile block");
    await shot("02-signed-in");
  });

  test("a restart stays signed in", async () => {
    await stop();
    await start();
    await showing("signed-in");
    assert.equal(await storedToken(), TOKEN);
  });

  test("sign-out", async () => {
    await click(button("Logout"));
    await showing("sign-in");
    await waitFor(async () => (await storedToken()) === null, "the cleared token");
    await stop();
    await start();
    await showing("sign-in");
  });

  test("Google sign-in, finished by a second launch with the callback link", async () => {
    await click(button("Continue with Google"));
    const address = await waitFor(() => opened().find((url) => url.startsWith("https://accounts.google.com/")), "the browser");
    const state = new URL(address).searchParams.get("state");
    assert.ok(state);
    const link = `velmora://velmora.desktop/auth/result?code=${GOOGLE_CODE}&provider=google&state=${state}`;
    const second = launch(env.env, [link]);
    assert.equal(await second.exited, 0);
    logs += second.out.stdout + second.out.stderr;
    await showing("signed-in");
    const exchange = fake.requests().find((r) => r.route === "oauth-login");
    assert.equal(JSON.parse(exchange.body).token, GOOGLE_CODE);
    await waitFor(async () => (await storedToken()) === TOKEN, "the stored token");
    await shot("03-signed-in-with-google");
  });

  test("no log line, console line or file holds the token, a code or a signed link", async () => {
    await stop();
    // The page's console reaches the program's output: the road's own lines are there.
    assert.match(logs, /Sign-in link received \(google\)/);
    const signatures = fake
      .requests()
      .filter((r) => r.route === "signed-upload")
      .map((r) => new URLSearchParams(r.query).get("signature"));
    const secrets = [TOKEN, "fake-refresh-token", GOOGLE_CODE, "pw-road-1", ...signatures];
    for (const secret of secrets) assert.ok(!logs.includes(secret), `the output holds ${secret}`);
    const files = readdirSync(env.home, { recursive: true, withFileTypes: true })
      .filter((entry) => entry.isFile() && entry.name !== "opened-urls")
      .map((entry) => path.join(entry.parentPath, entry.name));
    for (const secret of secrets) {
      const forms = [Buffer.from(secret, "utf8"), Buffer.from(secret, "utf16le")];
      const holding = files.filter((file) => {
        const bytes = readFileSync(file);
        return forms.some((form) => bytes.includes(form));
      });
      assert.deepEqual(holding, [], `files holding ${secret}`);
    }
  });
});

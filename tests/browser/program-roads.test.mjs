// The whole program as a user drives it, screen after screen, through WebKitWebDriver: the page of
// the default build finds the fake services on its fallback ports (listing summarized recordings as
// the stand-in services of a first run do, with the control API kept for the test); the session has
// its own bus with an unlocked keyring, a PulseAudio null sink (scripts/with-test-services.sh) and
// a browser that only notes the addresses it is asked to open. Screenshots of every screen go to
// test-results/roads/. At the end, no log line, console line or file holds a token, a code or a
// signed link.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  fakeOnFallbackPorts,
  launch,
  programTestsSkip,
  root,
  startDriven,
  startEnvironment,
  waitFor,
} from "../support/program.mjs";

const TOKEN = "fake-access-token";
const GOOGLE_CODE = "google-code-road-7";
const SHOTS = path.join(root, "test-results", "roads");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

function pulseAnswers() {
  try {
    execFileSync("pactl", ["info"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}
const pulseSkip = pulseAnswers() ? false : "needs the PulseAudio daemon of scripts/with-test-services.sh";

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
    fake = await fakeOnFallbackPorts({ listSummaries: true });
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
    // Looking for an element waits for it to appear.
    await app.webdriver("POST", "/timeouts", { implicit: 30_000 });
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

  // What a user does: find by CSS, XPath or a button's text (in the page, or inside an element
  // found before), click, type.
  const element = async (using, value, parent) =>
    app
      .webdriver("POST", parent ? `/element/${await parent}/element` : "/element", { using, value })
      .then((found) => found[ELEMENT]);
  const find = (css, parent) => element("css selector", css, parent);
  const xpath = (value, parent) => element("xpath", value, parent);
  const button = (label) => xpath(`//button[normalize-space()="${label}"]`);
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

  const status = () => app.exec(`return document.querySelector('[data-testid="status-text"]')?.textContent ?? null`);
  // A tone of `seconds` at `frequency` Hz, as a WAV file to play into the null sink.
  function tone(name, frequency, seconds) {
    const file = path.join(env.home, `${name}.wav`);
    execFileSync("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", file, "synth", String(seconds), "sine", String(frequency), "vol", "0.4"]);
    return file;
  }
  // The files of the recordings folder.
  const recorded = () => {
    const folder = path.join(env.home, "Documents", "VelmoraAI", "Recordings");
    return existsSync(folder) ? readdirSync(folder).map((name) => path.join(folder, name)) : [];
  };
  const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

  test("an audio recording of a played signal through STOP, upload and the summary's completion", { skip: pulseSkip }, async () => {
    await fetch(`${fake.url}/_fake/tracking`, { method: "POST", body: JSON.stringify({ steps: [40] }) });
    await click(xpath(`//a[contains(., "Record New Meeting")]`));
    await waitFor(() => text().then((t) => t.includes("Monitor of BlackHole_Test")), "the device check");
    await shot("04-meeting-ready");
    await click(button("START"));
    await waitFor(() => status().then((s) => s === "Recording"), "the recording");
    execFileSync("paplay", ["-d", "test_sink", tone("audio-tone", 440, 1.5)], { env: env.env });
    await waitFor(() => text().then((t) => /Recording\s*0[0-9]:0[1-9]/.test(t)), "the clock to count");
    await shot("05-meeting-recording");
    await click(button("STOP"));
    await waitFor(() => text().then((t) => t.includes("Summary Complete")), "the completed summary", 120_000);
    await shot("06-summary-complete");

    const [wav] = recorded().filter((file) => file.endsWith(".wav"));
    assert.ok(wav, "the recording in the recordings folder");
    const stored = fake.requests().find((r) => r.route === "signed-upload");
    assert.equal(stored.bodySha256, sha256(wav));
    const summarized = fake.requests().find((r) => r.route === "summary");
    assert.equal(summarized.headers.authorization, `Bearer ${TOKEN}`);
    assert.equal(summarized.parts.find((p) => p.name === "file")?.sha256, stored.bodySha256);
    const tracked = fake.requests().filter((r) => r.route === "status-tracking").map((r) => r.path.split("/").pop());
    assert.deepEqual(tracked, [`track-${summarized.seq}`, `track-${summarized.seq}`]);
  });

  test("the dashboard lists the recordings the services hold; a folder assignment; a tag", async () => {
    const control = (what, body) =>
      fetch(`${fake.url}/_fake/${what}`, body && { method: "POST", body: JSON.stringify(body) }).then((r) => r.json());
    const held = await control("library");
    const planning = {
      id: "rec-road-1",
      name: "Weekly planning",
      description: "Plans for the week",
      slug: "weekly-planning",
      key: "recordings/weekly-planning.wav",
      createdAt: "2026-12-01T09:30:00Z",
      updatedAt: "2026-12-01T10:00:00Z",
      createdBy: "user-1",
      tags: null,
      moreInformation: null,
      participants: ["ada", "charles"],
      chapters: null,
      file: [],
      transcriptions: [],
    };
    await control("library", {
      recordings: { mine: [...held.recordings.mine, planning], all: [...held.recordings.all, planning] },
      folders: [{ id: "folder-road-1", name: "Team meetings", updatedAt: "2026-12-01T10:00:00Z" }],
    });
    // The user opens the program again and finds the library.
    await stop();
    await start();
    await showing("signed-in");
    const names = [...held.recordings.all.map((r) => r.name), "Weekly planning"];
    await waitFor(async () => {
      const listed = await app.exec(`return [...document.querySelectorAll('[data-testid="recording-row"]')].map((r) => r.innerText)`);
      return names.every((name) => listed.some((row) => row.includes(name))) && !(await text()).includes("Loading recordings");
    }, "the recordings in the list");
    await shot("07-dashboard");
    const lists = fake.requests().filter((r) => r.route === "recordings");
    assert.deepEqual(lists.filter((r) => r.headers.authorization !== `Bearer ${TOKEN}`).map((r) => [r.path, r.headers.authorization]), []);

    const row = () => xpath(`//div[@data-testid="recording-row"][contains(., "Weekly planning")]`);
    await click(find('[aria-label="Add to folder"]', row()));
    const dialog = xpath(`//div[@role="dialog"][@aria-label="Select a folder"]`);
    await shot("08-folder-dialog");
    await click(xpath(`.//button[contains(., "Team meetings")]`, dialog));
    await waitFor(() => text().then((t) => t.includes("Assigned to folder")), "the folder notice");
    const link = fake.requests().find((r) => r.route === "create-file");
    assert.deepEqual(JSON.parse(link.body), { recordingId: "rec-road-1", folderId: "folder-road-1" });
    await waitFor(() => app.exec(`return !!document.querySelector('[aria-label="Remove from Team meetings"]')`), "the folder in the row");

    await click(find('[aria-label="Create tag"]', row()));
    const editor = xpath(`//div[@role="dialog"][@aria-label="Add a Tag to keep things organized"]`);
    await type(find('input[placeholder="Label your meeting here"]', editor), "Road trip");
    await click(button("+ Add another tag"));
    await shot("09-tag-editor");
    await click(find('[aria-label="Create tag"]', editor));
    await waitFor(() => text().then((t) => t.includes("Tag added")), "the tag notice");
    const update = fake.requests().find((r) => r.route === "recording-update");
    assert.equal(update.path.replace(/^.*\/api\/v1/, ""), "/recordings/rec-road-1");
    assert.deepEqual(JSON.parse(update.body).tags.map((t) => t.name), ["Road trip"]);
    await waitFor(() => app.exec(`return !!document.querySelector('[aria-label="Remove tag Road trip"]')`), "the tag in the row");
    await shot("10-dashboard-filed-and-tagged");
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

// The real program records through its meeting page: START in the page, a signal played into the
// PulseAudio null sink whose monitor the recorder picks, STOP; the fake storage receives the WAV
// file byte for byte and the page follows the summary to its end. The fake services listen on
// the ports of the page's default build-time addresses.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startFakeServices } from "../fake-services/server.mjs";
import { programTestsSkip, root, sleep, startDriven, startEnvironment, waitFor } from "../support/program.mjs";

function pulseSkip() {
  if (programTestsSkip) return programTestsSkip;
  try {
    execFileSync("pactl", ["info"], { stdio: "ignore" });
    return false;
  } catch {
    return "needs the PulseAudio daemon of scripts/with-test-services.sh";
  }
}

const signedInUser = JSON.parse(readFileSync(path.join(root, "tests/support/signed-in-user.json"), "utf8"));

// The page's build-time addresses of the two services, where the fake services stand in for them.
const STORAGE_PORT = 8085;
const SUMMARY_PORT = 8082;

// Another test run may hold the port for a while.
async function fakeOnPort(port) {
  return waitFor(() => startFakeServices({ port }).catch(() => null), `port ${port} to be free`, 300_000);
}

describe("an audio recording through the program's meeting page", { skip: pulseSkip(), timeout: 480_000 }, () => {
  let env;
  let app;
  let storage;
  let summary;

  before(async () => {
    storage = await fakeOnPort(STORAGE_PORT);
    summary = await fakeOnPort(SUMMARY_PORT);
    env = await startEnvironment();
    // The recordings folder lies in the user's documents folder.
    mkdirSync(path.join(env.home, "Documents"));
    mkdirSync(path.join(env.home, "config"), { recursive: true });
    writeFileSync(path.join(env.home, "config", "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
    app = await startDriven(env.env);
  });
  after(async () => {
    await app?.close();
    await env?.stop();
    await storage?.close();
    await summary?.close();
  });

  const text = () => app.exec("return document.body.innerText");
  const press = (label) =>
    app.exec(
      `const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
       if (!b || b.disabled) return false; b.click(); return true;`,
      label,
    );
  const status = () => app.exec(`return document.querySelector('[data-testid="status-text"]')?.textContent ?? null`);

  test("START, a played signal, STOP: the storage gets the file and the summary completes", async () => {
    await app.exec(
      `localStorage.setItem("userInfo", arguments[0]); localStorage.setItem("accessToken", "program-token");
       location.hash = "#/meeting"; location.reload();`,
      JSON.stringify(signedInUser),
    );
    await sleep(500);
    await waitFor(() => app.exec("return document.readyState === 'complete' && !!window.__VELMORA_IPC__"), "the page");
    await waitFor(() => text().then((t) => t.includes("Monitor of BlackHole_Test")), "the device check");

    assert.equal(await press("START"), true);
    await waitFor(() => status().then((s) => s === "Recording"), "the recording", 30_000);
    const tone = path.join(env.home, "tone.wav");
    execFileSync("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "1.5", "sine", "440", "vol", "0.5"]);
    execFileSync("paplay", ["-d", "test_sink", tone], { env: env.env });
    await waitFor(() => text().then((t) => /Recording\s*0[0-9]:0[1-9]/.test(t)), "the clock to count");
    mkdirSync(path.join(root, "test-results"), { recursive: true });
    writeFileSync(path.join(root, "test-results", "program-meeting-recording.png"), await app.screenshot());

    assert.equal(await press("STOP"), true);
    const done = await waitFor(() => text().then((t) => (t.includes("Summary Complete") ? t : null)), "the completed summary");
    assert.match(done, /Recording saved; upload started\./);
    await waitFor(() => status().then((s) => s === "Ready"), "Ready after the completed summary", 30_000);

    const folder = path.join(env.home, "Documents", "VelmoraAI", "Recordings");
    const [file] = readdirSync(folder).filter((name) => name.endsWith(".wav"));
    const bytes = readFileSync(path.join(folder, file));
    assert.ok(bytes.length > 44 + 44100, `${file} holds ${bytes.length} bytes`);
    const stored = storage.requests().find((r) => r.route === "signed-upload");
    assert.equal(stored?.bodySize, bytes.length);
    assert.equal(stored.bodySha256, createHash("sha256").update(bytes).digest("hex"));
    const summarized = summary.requests().find((r) => r.route === "summary");
    assert.equal(summarized.headers.authorization, "Bearer program-token");
    assert.equal(summarized.parts.find((p) => p.filename === file)?.sha256, stored.bodySha256);
    const tracking = summary.requests().filter((r) => r.route === "status-tracking");
    assert.deepEqual(
      tracking.map((r) => [r.path, r.headers.authorization]),
      [[`/api/v1/status-tracking/track-${summarized.seq}`, "Bearer program-token"]],
    );
    assert.doesNotMatch(app.log(), /program-token/);
  });
});

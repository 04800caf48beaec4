// The real program records the screen through its meeting page: the web view's mock screen and
// microphone, and the native recorder on the PulseAudio null sink's monitor with a tone played
// into it. START by a real click, 20 s of recording, STOP: the fake storage receives one MP4 with
// the whole recording's picture and sound; a burst played into the sink lands where the page's
// recorder saw that instant. A recording paused for a few seconds gives an MP4 of the time
// recorded less the pause, with the sound played after the resume in its place; paused 2 s after
// START, its first stretch too short to measure, it is joined and uploaded all the same. A screen recording
// left for the dashboard and taken up on return ends as an MP4 too; a stop that fails shows what
// still runs. Two recordings back to back, the second started on a fresh meeting page while the
// first is handed over and joined, end as two MP4s of their own. Recordings with two pauses, and one
// without, keep each stretch's picture within 100 ms of its sound from its start to its end, on the
// wall clock: the mock screen's clock is read from the MP4's frames and, once the recording is
// uploaded, from frames of the capture's own stream timed as they are drawn.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  fakeOnPort,
  pulseSkip,
  root,
  SCREEN_SETTINGS,
  sleep,
  startDriven,
  startEnvironmentWithDocuments,
  waitFor,
} from "../support/program.mjs";
import { line } from "../support/line.mjs";

const signedInUser = JSON.parse(readFileSync(path.join(root, "tests/support/signed-in-user.json"), "utf8"));
const STORAGE_PORT = 8085;
const SUMMARY_PORT = 8082;
const SYSTEM_TONE = 1000;
const RESUMED_TONE = 2000;
const BURST_TONE = 3000;
const RECORDING_MS = 20_000;
const BURST_MS = 150;
// The picture against its sound: the goal for where the join lays each stretch, and the bound for
// a single frame, which the web view's recorder stamps as it pleases.
const GOAL_MS = 100;
const FRAME_MS = 250;
// Frames that the web view's recorder may lose before a stretch's end and its line still be held to
// the goal.
const LOST_MS = 100;

const run = (cmd, args) => execFileSync(cmd, args, { maxBuffer: 1 << 30 });

// The file's sound as mono 16-bit samples at 8 kHz.
function samples(file) {
  const pcm = run("ffmpeg", ["-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"]);
  return new Int16Array(pcm.buffer, pcm.byteOffset, pcm.length / 2);
}

// Strength of one frequency over a stretch of samples (Goertzel), as a sine's amplitude.
function level(x, frequency, from = 0, to = x.length) {
  const coeff = 2 * Math.cos((2 * Math.PI * frequency) / 8000);
  let s1 = 0;
  let s2 = 0;
  for (let i = from; i < to; i++) {
    const s = x[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return to > from ? Math.sqrt(s1 * s1 + s2 * s2 - coeff * s1 * s2) / (to - from) : 0;
}

// Where the burst begins, in seconds: the first 5 ms window in which its tone is strong.
function burstStart(x) {
  const window = 40;
  let peak = 0;
  for (let i = 0; i + window <= x.length; i += window) peak = Math.max(peak, level(x, BURST_TONE, i, i + window));
  for (let i = 0; i + window <= x.length; i += window / 4)
    if (level(x, BURST_TONE, i, i + window) > peak / 2) return i / 8000;
  return null;
}

// The clock lines of `png` (the mock screen's clock, white on grey, one line above the other) read
// with tesseract: each as seconds since the screen started, or null where it cannot be read.
function clockLines(png, count) {
  const dir = mkdtempSync(path.join(tmpdir(), "clocks-"));
  try {
    const black = path.join(dir, "clocks.png");
    run("ffmpeg", ["-v", "error", "-i", png, "-vf", "format=gray,lutyuv=y=if(gt(val\\,200)\\,0\\,255)", "-y", black]);
    const lines = run("tesseract", [black, "-", "--psm", "6", "-c", "tessedit_char_whitelist=0123456789:."])
      .toString()
      .split("\n")
      .filter((line) => line.trim());
    return Array.from({ length: count }, (_, i) => {
      const m = lines[i]?.replaceAll(" ", "").match(/^(\d\d):(\d\d):(\d\d)\.(\d\d\d)$/);
      return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) + Number(m[4]) / 1000 : null;
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The clock the web view's mock screen draws in each frame (seconds since the screen started), read
// from the frames of `file` that show at each of `times`: how many frames those are, and each
// clock read as { at, clock }, at the time its frame appears. A clock that cannot be read is left out.
function screenClocks(file, times) {
  const starts = run("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0", file])
    .toString()
    .split("\n")
    .map((line) => parseFloat(line))
    .filter(Number.isFinite);
  const frames = [...new Set(times.map((t) => starts.findLastIndex((start) => start <= t + 1e-6)).filter((n) => n >= 0))].sort(
    (a, b) => a - b,
  );
  const dir = mkdtempSync(path.join(tmpdir(), "frames-"));
  try {
    // The clock's line of each frame, one above the other.
    const select = frames.map((n) => `eq(n\\,${n})`).join("+");
    const tiled = path.join(dir, "frames.png");
    run("ffmpeg", ["-v", "error", "-i", file, "-map", "0:v:0", "-vf",
      `select=${select},crop=${CLOCK_CROP.join(":")},tile=1x${frames.length}:padding=4:color=gray`,
      "-fps_mode", "passthrough", "-frames:v", "1", tiled]);
    const clocks = clockLines(tiled, frames.length);
    return { frames: frames.length, clocks: frames.flatMap((n, i) => (clocks[i] === null ? [] : [{ at: starts[n], clock: clocks[i] }])) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Where the mock screen draws its clock: width, height, left, top.
const CLOCK_CROP = [620, 90, 90, 85];

// Installed in the meeting page before START: the screen track the page asks for is kept live
// when the page lets it go after its recorder has stopped, so that its clock can be read once the
// recording is uploaded. Nothing of the test runs while the page records. The ask is caught on
// the prototype: what is set on the page's `navigator.mediaDevices` itself is gone when the web
// view collects that object and hands out a new one.
const WATCH_SCREEN = `
const capture = MediaDevices.prototype.getDisplayMedia;
const reads = (window.__screenReads = { state: "the screen not asked for" });
MediaDevices.prototype.getDisplayMedia = async function (constraints) {
  reads.state = "asked for the screen";
  const stream = await capture.call(this, constraints);
  const track = stream.getVideoTracks()[0];
  reads.track = track;
  reads.stop = track.stop.bind(track);
  track.stop = () => {
    reads.state = "screen track let go by the page";
  };
  return stream;
};`;

// Run once the recording is uploaded: the kept track plays in a video of the test's own, and every
// `everyMs` its clock line is drawn onto a canvas with the wall-clock time of the draw (the clock
// the page's spans are taken on), one line under the other, `most` times. The mock screen's clock
// runs from when its source started, so this read holds for the whole recording. Then the track
// is stopped.
const READ_SCREEN = `
const [[width, height, left, top], everyMs, most, done] = arguments;
const reads = window.__screenReads;
if (!reads?.track) return done({ times: [], state: reads?.state ?? "no reader in this page" });
const canvas = document.createElement("canvas");
canvas.width = width;
canvas.height = most * (height + 4);
const context = canvas.getContext("2d");
context.fillStyle = "gray";
context.fillRect(0, 0, canvas.width, canvas.height);
const video = document.createElement("video");
video.muted = true;
video.srcObject = new MediaStream([reads.track]);
video.play().catch(() => {});
const times = [];
const began = performance.now();
const timer = setInterval(() => {
  const finish = (state) => {
    clearInterval(timer);
    video.srcObject = null;
    reads.stop();
    done({ png: canvas.toDataURL("image/png"), times, state });
  };
  if (reads.track.readyState === "ended") return finish("the screen track ended");
  if (video.readyState < 2) return performance.now() - began > 10000 ? finish("ready state " + video.readyState) : undefined;
  context.drawImage(video, left, top, width, height, 0, times.length * (height + 4), width, height);
  times.push(performance.timeOrigin + performance.now());
  if (times.length === most) finish("read");
}, everyMs);`;

describe("a screen recording through the program's meeting page", { skip: pulseSkip(), timeout: 900_000 }, () => {
  let env;
  let app;
  let storage;
  let summary;
  let tone;

  before(async () => {
    storage = await fakeOnPort(STORAGE_PORT);
    summary = await fakeOnPort(SUMMARY_PORT);
    env = await startEnvironmentWithDocuments();
    app = await startDriven(env.env, ["--mock-capture-devices"]);
  });
  after(async () => {
    if (process.env.SCREEN_DEBUG) process.stderr.write((app?.log() ?? "").slice(-6000) + "\n" + (await text().catch(() => "")) + "\n");
    tone?.kill();
    await app?.close();
    await env?.stop();
    await storage?.close();
    await summary?.close();
  });

  const text = () => app.exec("return document.body.innerText");
  const folder = () => path.join(env.home, "Documents", "VelmoraAI", "Recordings");
  const tonesFolder = () => path.join(env.home, "sounds");
  const play = (file) => spawn("paplay", ["-d", "test_sink", file], { env: env.env, stdio: "ignore" });
  const status = () => app.exec(`return document.querySelector('[data-testid="status-text"]')?.textContent ?? null`);
  const shown = (testId) => app.exec(`return document.querySelector('[data-testid="${testId}"]')?.innerText ?? null`);
  const shoot = async (name) => {
    mkdirSync(path.join(root, "test-results"), { recursive: true });
    writeFileSync(path.join(root, "test-results", name), await app.screenshot());
  };
  // The meeting page, freshly loaded for a signed-in user, set to record the screen.
  // The uploads to the storage's signed link.
  const uploads = () => storage.requests().filter((r) => r.route === "signed-upload");
  // The one MP4 that a recording added to the recordings folder (`before`: the names there at its
  // start), once it has reached the storage byte for byte.
  const oneUploadedMp4 = async (uploadsBefore, before) => {
    const stored = await waitFor(() => uploads()[uploadsBefore], "the upload");
    const added = readdirSync(folder()).filter((name) => !before.has(name));
    assert.equal(added.length, 1, `new files: ${added}`);
    assert.match(added[0], /^combined-recording-.*\.mp4$/);
    const file = path.join(folder(), added[0]);
    assert.equal(stored.bodySha256, createHash("sha256").update(readFileSync(file)).digest("hex"));
    return file;
  };
  const openMeetingPage = async () => {
    mkdirSync(folder(), { recursive: true });
    await app.exec(
      `localStorage.setItem("userInfo", arguments[0]); localStorage.setItem("accessToken", "program-token");
       localStorage.setItem("recording-settings", arguments[1]);
       window.__leaving = true; location.hash = "#/meeting"; location.reload();`,
      JSON.stringify(signedInUser),
      JSON.stringify(SCREEN_SETTINGS),
    );
    // The page that was there may answer for a while: only the reloaded one counts.
    await waitFor(
      () => app.exec("return !window.__leaving && document.readyState === 'complete' && !!window.__VELMORA_IPC__").catch(() => false),
      "the page",
    );
    await waitFor(() => app.exec(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "START")`), "the panel");
  };

  test("START, 20 s, STOP: one MP4 with the whole picture and all the sound, in step", async (t) => {
    await openMeetingPage();
    const sounds = tonesFolder();
    mkdirSync(sounds);
    const toneFile = path.join(sounds, "tone.wav");
    const burstFile = path.join(sounds, "burst.wav");
    run("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", toneFile, "synth", "40", "sine", String(SYSTEM_TONE), "vol", "0.3"]);
    run("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", burstFile, "synth", String(BURST_MS / 1000), "sine", String(BURST_TONE), "vol", "0.6"]);

    await app.clickButton("START");
    await waitFor(() => status().then((s) => s === "Recording"), "the recording", 60_000);
    tone = play(toneFile);
    await sleep(RECORDING_MS / 2);
    // The burst reaches the sink between the player's start and its end less the burst's length.
    const burstAfter = Date.now();
    run("paplay", ["-d", "test_sink", burstFile]);
    const burstBefore = Date.now() - BURST_MS;
    await sleep(RECORDING_MS / 2);
    mkdirSync(path.join(root, "test-results"), { recursive: true });
    writeFileSync(path.join(root, "test-results", "program-screen-recording.png"), await app.screenshot());

    await app.clickButton("STOP");
    const done = await waitFor(() => text().then((t) => (t.includes("Recording Stopped") ? t : null)), "the stop", 120_000);
    assert.match(done, /upload started/);
    tone.kill();

    // The fake storage holds the joined MP4, which is the local file byte for byte.
    const stored = await waitFor(() => storage.requests().find((r) => r.route === "signed-upload"), "the upload");
    const files = readdirSync(folder());
    const mp4 = files.find((name) => /^combined-recording-.*\.mp4$/.test(name));
    assert.ok(mp4, `recordings folder: ${files}`);
    assert.deepEqual(files.filter((name) => !name.endsWith(".mp4")), [], "the sources are gone");
    const file = path.join(folder(), mp4);
    const bytes = readFileSync(file);
    assert.equal(stored.bodySha256, createHash("sha256").update(bytes).digest("hex"));

    // One video and one audio stream, as long as the recording, decoded without an error.
    const info = JSON.parse(run("ffprobe", ["-v", "error", "-print_format", "json", "-show_streams", "-show_format", file]));
    assert.deepEqual(info.streams.map((s) => s.codec_type).sort(), ["audio", "video"]);
    const ran = app.log().match(/The page's recorder ran \(ms since the epoch\): (\d+)-(\d+)\n/);
    assert.ok(ran, "the page's recorder's time reached the join");
    const [videoStart, videoEnd] = [Number(ran[1]), Number(ran[2])];
    const recorded = (videoEnd - videoStart) / 1000;
    assert.ok(Math.abs(Number(info.format.duration) - recorded) < 1, `${info.format.duration} s of ${recorded} s`);
    const errors = execFileSync("ffmpeg", ["-v", "error", "-i", file, "-f", "null", "-"], { stdio: ["ignore", "pipe", "pipe"] });
    assert.equal(errors.toString(), "");

    // The page handed its video over in batches of ten one-second chunks.
    assert.match(app.log(), /Appending video chunks - batch 1\/[23] \(10 chunks\)/);

    // Its sound holds the computer's tone, and the burst once, in step with the picture.
    const sound = samples(file);
    assert.ok(level(sound, SYSTEM_TONE) > 300, `system tone ${level(sound, SYSTEM_TONE)}`);
    const start = burstStart(sound);
    assert.notEqual(start, null, "the burst");
    const early = (burstAfter - videoStart) / 1000 - start;
    const late = start - (Math.max(burstAfter, burstBefore) - videoStart) / 1000;
    t.diagnostic(`the burst lands ${Math.round(late * 1000)} ms after the latest instant it can have been played`);
    // EBU R37: sound at most 40 ms early and 60 ms late.
    assert.ok(early < 0.04, `the burst is ${Math.round(early * 1000)} ms early`);
    assert.ok(late < 0.06, `the burst is ${Math.round(late * 1000)} ms late`);
    const after = Math.round((start + 0.3) * 8000);
    assert.ok(level(sound, BURST_TONE, after, sound.length) < 20, "the burst appears once");
  });

  test("START, PAUSE, RESUME 4 s later, STOP: the MP4 holds the time recorded less the pause, with the sound after the resume", async () => {
    const before = new Set(readdirSync(folder()));
    const uploadsBefore = uploads().length;
    const resumedFile = path.join(tonesFolder(), "resumed.wav");
    run("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", resumedFile, "synth", "30", "sine", String(RESUMED_TONE), "vol", "0.3"]);

    // On the page that made the previous recording. Its summary's boxes come and go above START
    // for some seconds after the stop, and a click aimed while they move lands beside the button:
    // START waits until the panel is back to Ready.
    await waitFor(() => status().then((s) => s === "Ready"), "the previous summary to end", 120_000);
    await app.clickButton("START");
    await waitFor(() => status().then((s) => s === "Recording"), "the recording", 60_000);
    let playing = play(path.join(tonesFolder(), "tone.wav"));
    await sleep(5000);
    playing.kill();
    await app.clickButton("PAUSE");
    await waitFor(() => status().then((s) => s === "Paused"), "the pause");
    writeFileSync(path.join(root, "test-results", "program-screen-paused.png"), await app.screenshot());
    await sleep(4000);
    await app.clickButton("RESUME");
    await waitFor(() => status().then((s) => s === "Recording"), "the resume");
    playing = play(resumedFile);
    await sleep(7000);
    await app.clickButton("STOP");
    const done = await waitFor(() => text().then((t) => (/Recording Stopped[\s\S]*upload started/.test(t) ? t : null)), "the stop", 120_000);
    playing.kill();
    assert.match(done, /combined-recording-/);

    // One new MP4, uploaded; every stretch's video and the WAV are gone.
    const file = await oneUploadedMp4(uploadsBefore, before);

    // As long as the two stretches the page's recorders ran, the pause left out.
    const ran = [...app.log().matchAll(/The page's recorder ran \(ms since the epoch\): (.*)\n/g)].at(-1);
    const spans = ran[1].split(", ").map((span) => span.split("-").map(Number));
    assert.equal(spans.length, 2, ran[0]);
    const [first, second] = spans.map(([start, end]) => (end - start) / 1000);
    const info = JSON.parse(run("ffprobe", ["-v", "error", "-print_format", "json", "-show_streams", "-show_format", file]));
    assert.deepEqual(info.streams.map((s) => s.codec_type).sort(), ["audio", "video"]);
    const duration = Number(info.format.duration);
    assert.ok(Math.abs(duration - (first + second)) < 1, `${duration} s of ${first} + ${second} s`);

    // The first stretch's sound before the pause's place, the tone played after the resume after it.
    const sound = samples(file);
    const at = (seconds) => Math.round(seconds * 8000);
    assert.ok(sound.length > at(duration - 0.1), `${sound.length / 8000} s of sound in ${duration} s`);
    assert.ok(level(sound, SYSTEM_TONE, at(1), at(first - 1)) > 300, "the tone before the pause");
    assert.ok(level(sound, RESUMED_TONE, at(first + 1), at(duration - 0.5)) > 300, "the tone after the resume");
    assert.ok(level(sound, RESUMED_TONE, at(1), at(first - 1)) < 20, "nothing of the pause or after it lands before it");
  });

  test("PAUSE 2 s after START, RESUME 4 s later, STOP 10 s after: the short first stretch joins with the next and reaches storage", async (t) => {
    await openMeetingPage();
    const before = new Set(readdirSync(folder()));
    const uploadsBefore = uploads().length;
    await app.clickButton("START");
    await waitFor(() => status().then((s) => s === "Recording"), "the recording", 60_000);
    await sleep(2000);
    await app.clickButton("PAUSE");
    await waitFor(() => status().then((s) => s === "Paused"), "the pause");
    await sleep(4000);
    await app.clickButton("RESUME");
    await waitFor(() => status().then((s) => s === "Recording"), "the resume");
    await sleep(10_000);
    await app.clickButton("STOP");
    await waitFor(() => text().then((t) => (/Recording Stopped[\s\S]*upload started/.test(t) ? t : null)), "the stop", 120_000);

    // The first stretch is too short to measure: it takes the older fit, whatever the next one takes.
    const log = app.log();
    for (const fit of log.matchAll(/Video stretch \d lasts .*/g)) t.diagnostic(fit[0]);
    // One new MP4 as long as the two stretches, uploaded; every stretch's video and the WAV are gone.
    const file = await oneUploadedMp4(uploadsBefore, before);
    const ran = [...log.matchAll(/The page's recorder ran \(ms since the epoch\): (.*)\n/g)].at(-1);
    const spans = ran[1].split(", ").map((span) => span.split("-").map(Number));
    assert.equal(spans.length, 2, ran[0]);
    const recorded = spans.reduce((sum, [start, end]) => sum + (end - start) / 1000, 0);
    const duration = Number(JSON.parse(run("ffprobe", ["-v", "error", "-print_format", "json", "-show_format", file])).format.duration);
    assert.ok(Math.abs(duration - recorded) < 1, `${duration} s of ${recorded} s`);
  });

  test("a screen recording left for the dashboard and taken up on return is saved, joined and uploaded as its MP4", async () => {
    await openMeetingPage();
    const before = new Set(readdirSync(folder()));
    const uploads = storage.requests().filter((r) => r.route === "signed-upload").length;
    const summaries = summary.requests().filter((r) => r.route === "summary").length;
    await app.clickButton("START");
    await waitFor(() => status().then((s) => s === "Recording"), "the recording", 60_000);
    await sleep(4000);

    // The dashboard never shows the recording; the meeting page takes it up with its clock.
    await app.exec(`location.hash = "#/dashboard"`);
    await waitFor(() => app.exec(`return !!document.querySelector("aside a[aria-current=page]") && !document.querySelector('[data-testid="status-text"]')`), "the dashboard");
    assert.equal(await shown("recording-indicator"), null);
    await sleep(3000);
    await app.exec(`location.hash = "#/meeting"`);
    await waitFor(() => status().then((s) => s === "Recording"), "the recording taken up");
    const [minutes, seconds] = (await shown("status-value")).split(":").map(Number);
    assert.ok(minutes * 60 + seconds >= 7, `the clock goes on from the start: ${minutes}:${seconds}`);
    await waitFor(() => shown("recording-indicator").then((t) => t?.includes("Recording")), "the indicator");
    await shoot("program-screen-taken-up.png");

    await app.clickButton("STOP");
    const done = await waitFor(() => text().then((t) => (/Recording saved; upload started/.test(t) ? t : null)), "the stop", 120_000);
    assert.match(done, /File URL: .*combined-recording-.*\.mp4/);
    const made = readdirSync(folder()).filter((name) => !before.has(name));
    assert.equal(made.length, 1, `new files: ${made}`);
    assert.match(made[0], /^combined-recording-.*\.mp4$/);
    const file = path.join(folder(), made[0]);
    const stored = await waitFor(() => storage.requests().filter((r) => r.route === "signed-upload")[uploads], "the upload");
    assert.equal(stored.bodySha256, createHash("sha256").update(readFileSync(file)).digest("hex"));
    const info = JSON.parse(run("ffprobe", ["-v", "error", "-print_format", "json", "-show_streams", file]));
    assert.deepEqual(info.streams.map((s) => s.codec_type).sort(), ["audio", "video"]);
    // The summary is asked for the MP4 alone; no bare WAV is ever sent.
    await waitFor(() => summary.requests().filter((r) => r.route === "summary")[summaries], "the summary upload");
    const sent = summary.requests().filter((r) => r.route === "summary").slice(summaries);
    assert.deepEqual(sent.map((r) => r.parts.find((part) => part.filename)?.filename.replace(/-[-\dT]+/, "")), ["combined-recording.mp4"]);
  });

  test("a stop whose hand-over fails shows what still runs and names the sound file it kept", async () => {
    await openMeetingPage();
    await app.clickButton("START");
    await waitFor(() => status().then((s) => s === "Recording"), "the recording", 60_000);
    await sleep(2000);
    // Folders stand where the page's video would be written in the coming minute: the hand-over
    // cannot create its file, while the sound is finished as usual.
    const blocked = Array.from({ length: 70 }, (_, i) => {
      const stamp = new Date(Date.now() + (i - 5) * 1000).toISOString().slice(0, 19).replaceAll(":", "-");
      return path.join(folder(), `recording-${stamp}.webm`);
    });
    for (const dir of blocked) mkdirSync(dir, { recursive: true });
    try {
      await app.clickButton("STOP");
      const failed = await waitFor(() => shown("error-box"), "the error box", 120_000);
      assert.match(failed, /Failed to stop recording/);
      await waitFor(() => status().then((s) => s === "Ready"), "the panel back to Ready");
      assert.match(await shown("kept-files"), /Kept on this computer:\s+\S+recording_[-_\d]+\.wav/);
      await shoot("program-screen-failed-stop.png");
    } finally {
      for (const dir of blocked) rmSync(dir, { recursive: true, force: true });
    }
    // Nothing runs any more: a new recording starts and stops.
    await app.clickButton("START");
    await waitFor(() => status().then((s) => s === "Recording"), "a new recording", 60_000);
    await sleep(2000);
    await app.clickButton("STOP");
    await waitFor(() => text().then((t) => /Recording saved; upload started/.test(t)), "the new stop", 120_000);
  });
  test("STOP, and at once a new START on a fresh meeting page: both recordings end as MP4s of their own", async (t) => {
    await openMeetingPage();
    const before = new Set(readdirSync(folder()));
    const summaries = () => summary.requests().filter((r) => r.route === "summary");
    const [uploadsBefore, summariesBefore] = [uploads().length, summaries().length];
    const [ranBefore, fitsBefore] = [/The page's recorder ran/g, /Video stretch 1 lasts/g].map((line) => [...app.log().matchAll(line)].length);
    mkdirSync(tonesFolder(), { recursive: true });
    const toneOf = (k, frequency) => {
      const file = path.join(tonesFolder(), `back-to-back-${k}.wav`);
      run("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", file, "synth", "30", "sine", String(frequency), "vol", "0.3"]);
      return file;
    };
    const [firstTone, secondTone] = [toneOf(1, SYSTEM_TONE), toneOf(2, RESUMED_TONE)];
    const stopButton = () => app.exec(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "STOP")`);

    await app.clickButton("START");
    await waitFor(() => status().then((s) => s === "Recording"), "the first recording", 60_000);
    let playing = play(firstTone);
    await sleep(12_000);
    await app.clickButton("STOP");
    playing.kill();
    // As someone hurrying into the next meeting: the dashboard, "Record New Meeting", START.
    await app.exec(`location.hash = "#/dashboard"`);
    await waitFor(() => app.exec(`return !document.querySelector('[data-testid="status-text"]')`), "the dashboard");
    await app.clickButton("Record New Meeting");
    await waitFor(() => app.exec(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "START")`), "a fresh panel");
    await app.clickButton("START");
    // The first recording's summary, followed on this page too, may show ahead of "Recording".
    await waitFor(stopButton, "the second recording", 60_000);
    t.diagnostic(`uploads of the first recording when the second began: ${uploads().length - uploadsBefore}`);
    playing = play(secondTone);
    await sleep(8000);
    await shoot("program-screen-back-to-back.png");
    await app.clickButton("STOP");
    await waitFor(() => uploads().length >= uploadsBefore + 2, "both uploads", 180_000);
    playing.kill();
    await waitFor(() => status().then((s) => s !== "Stopping..." && s !== "Recording"), "the second stop");

    // Two MP4s and nothing else: every stretch's video and both WAVs are gone.
    const added = readdirSync(folder())
      .filter((name) => !before.has(name))
      .sort();
    assert.equal(added.length, 2, `new files: ${added}`);
    for (const name of added) assert.match(name, /^combined-recording-.*\.mp4$/);
    const stored = new Set(uploads().slice(uploadsBefore).map((r) => r.bodySha256));
    const ran = [...app.log().matchAll(/The page's recorder ran \(ms since the epoch\): (.*)\n/g)].slice(ranBefore);
    assert.equal(ran.length, 2, "a join for each recording");
    // How long each recording's last frame is held: the time at its end that the web view's
    // recorder never put in its file.
    const fits = (app.log().match(/Video stretch 1 lasts .*/g) ?? []).slice(fitsBefore);
    for (const fit of fits) t.diagnostic(fit);
    const held = fits.map((fit) => Number(fit.match(/its last frame held ([\d.]+) s/)?.[1] ?? 0));
    const spans = ran.map((line) => line[1].split("-").map(Number));
    assert.ok(spans.every((span) => span.length === 2), `one time span for each recording: ${ran.map((line) => line[1])}`);
    // Each file holds its own recording: its picture and its sound as long as its recorder ran, and
    // the tone played while it recorded, not the other's.
    const tones = [
      [SYSTEM_TONE, RESUMED_TONE],
      [RESUMED_TONE, SYSTEM_TONE],
    ];
    added.forEach((name, k) => {
      const file = path.join(folder(), name);
      assert.ok(stored.has(createHash("sha256").update(readFileSync(file)).digest("hex")), `${name} reached the storage`);
      const recorded = (spans[k][1] - spans[k][0]) / 1000;
      const info = JSON.parse(run("ffprobe", ["-v", "error", "-print_format", "json", "-show_streams", file]));
      assert.deepEqual(info.streams.map((s) => s.codec_type).sort(), ["audio", "video"]);
      // The sound as long as it recorded; the picture too, with its last frame held over the time
      // at its end that the recorder lost (the picture's stream ends with that frame).
      for (const stream of info.streams) {
        const length = Number(stream.duration) + (stream.codec_type === "video" ? (held[k] ?? 0) : 0);
        assert.ok(Math.abs(length - recorded) < 1, `${name}: ${stream.codec_type} of ${stream.duration} s, recorded ${recorded} s`);
      }
      const sound = samples(file);
      const [own, other] = tones[k];
      const middle = [Math.round(1.5 * 8000), Math.round((recorded - 1.5) * 8000)];
      assert.ok(level(sound, own, ...middle) > 300, `${name}: its own tone ${level(sound, own, ...middle)}`);
      assert.ok(level(sound, other, ...middle) < 20, `${name}: the other recording's tone ${level(sound, other, ...middle)}`);
    });
    // The summary is asked for the two MP4s alone; no bare WAV is ever sent.
    await waitFor(() => summaries().length >= summariesBefore + 2, "both summary uploads");
    const sent = summaries().slice(summariesBefore);
    assert.deepEqual(
      sent.map((r) => r.parts.find((part) => part.filename)?.filename.replace(/-[-\dT]+/, "")),
      ["combined-recording.mp4", "combined-recording.mp4"],
    );
  });
  // Each stretch's picture against its sound on the wall clock, every half second and at its end, in
  // a recording of `lengths` seconds between pauses of 4 s: three recordings with two pauses, and one
  // without.
  const roads = [[15, 15, 15], [15, 15, 15], [15, 15, 15], [20]];
  for (const [n, lengths] of roads.entries()) {
    const road = lengths.length > 1 ? `${lengths.length - 1} pauses of 4 s (${n + 1} of 3)` : "no pause";
    test(`${road}: every stretch's picture within 100 ms of its sound, from its start to its end`, (t) =>
      pictureWithSound(t, lengths));
  }

  async function pictureWithSound(t, lengths) {
    await openMeetingPage();
    await app.exec(WATCH_SCREEN);
    const before = new Set(readdirSync(folder()));
    const uploadsBefore = uploads().length;
    await app.clickButton("START");
    await waitFor(() => status().then((s) => s === "Recording"), "the recording", 60_000);
    for (const [k, seconds] of lengths.entries()) {
      await sleep(seconds * 1000);
      if (k === lengths.length - 1) break;
      await app.clickButton("PAUSE");
      await waitFor(() => status().then((s) => s === "Paused"), "the pause");
      await sleep(4000);
      await app.clickButton("RESUME");
      await waitFor(() => status().then((s) => s === "Recording"), "the resume");
    }
    await app.clickButton("STOP");
    await waitFor(() => uploads().length > uploadsBefore, "the upload", 120_000);
    const added = readdirSync(folder()).filter((name) => !before.has(name));
    assert.equal(added.length, 1, `new files: ${added}`);
    assert.match(added[0], /^combined-recording-.*\.mp4$/);
    const file = path.join(folder(), added[0]);

    // The mock screen's clock against the wall clock, read from the screen's own frames once the
    // recording is uploaded: a frame is drawn at or after the instant it shows, so the least
    // distance is the screen's. Two reads agree on it.
    const drawn = await app.execAsync(READ_SCREEN, CLOCK_CROP, 70, 40);
    const readClocks = [];
    if (drawn.png) {
      const dir = mkdtempSync(path.join(tmpdir(), "reads-"));
      const png = path.join(dir, "reads.png");
      writeFileSync(png, Buffer.from(drawn.png.split(",")[1], "base64"));
      readClocks.push(...clockLines(png, drawn.times.length));
      rmSync(dir, { recursive: true, force: true });
    }
    const drawnAfter = drawn.times.flatMap((ms, i) => (readClocks[i] == null ? [] : [ms / 1000 - readClocks[i]])).sort((a, b) => a - b);
    assert.ok(drawnAfter.length >= 10, `${drawnAfter.length} of ${drawn.times.length} clocks read from the screen (${drawn.state})`);
    const [screenStart, next] = drawnAfter;
    t.diagnostic(`frames drawn (ms after the frame's clock): ${drawnAfter.map((d) => Math.round((d - screenStart) * 1000)).join(" ")}`);
    assert.ok(next - screenStart <= 0.02, `the two least reads differ by ${Math.round((next - screenStart) * 1000)} ms`);

    // Where each stretch's sound was heard, on the wall clock: the spans the join laid it from,
    // one after the other in the file.
    const laid = [...app.log().matchAll(/Laying the audio file's sound .*; the sound of (.*) ms since the epoch\)\n/g)].at(-1);
    assert.ok(laid, "the join laid the sound by the page's timeline");
    const spans = laid[1].split(", ").map((span) => span.split("-").map((ms) => Number(ms) / 1000));
    assert.equal(spans.length, lengths.length, laid[0]);
    const stretches = [];
    let at = 0;
    for (const [start, end] of spans) {
      stretches.push({ at, start, end: at + end - start });
      at += end - start;
    }
    const heard = (position) => {
      const stretch = stretches.findLast((s) => s.at <= position);
      return stretch.start + position - stretch.at;
    };

    // The picture every half second, and at the last frame of each stretch: the wall-clock instant
    // its frame showed against the one its sound was heard at (+: the picture ahead). A frame held
    // over several samples is read once. A clock misread by a digit lies a second or more away from
    // every other; a few are left out.
    const times = [];
    for (let position = 0.25; position < at; position += 0.5) times.push(position);
    for (const stretch of stretches) times.push(stretch.end - 0.05);
    const { frames, clocks } = screenClocks(file, times);
    assert.ok(clocks.length >= 0.9 * frames - 3, `${clocks.length} clocks read of ${frames} frames`);
    const off = clocks.map(({ at, clock }) => ({ at, ms: Math.round((screenStart + clock - heard(at)) * 1000) }));
    const middle = off.map(({ ms }) => ms).sort((a, b) => a - b)[Math.floor(off.length / 2)];
    const read = off.filter(({ ms }) => Math.abs(ms - middle) < 700);
    assert.ok(read.length >= off.length - 3, `${off.length - read.length} clocks misread`);
    const fits = app.log().match(/Video stretch \d .*/g).slice(-lengths.length);
    for (const fit of fits) t.diagnostic(fit);
    t.diagnostic(`picture against sound (ms, + ahead): ${read.map(({ at, ms }) => `${at.toFixed(2)}:${ms}`).join(" ")}`);

    // What the join sets is held to the goal: where each stretch's picture lies against its sound and
    // how fast it runs, as the line through its samples at the stretch's start and at its end. The
    // join moves every frame of a stretch alike, so what a frame lies off that line is how unevenly
    // the web view's recorder stamped the frames it was given, held loosely. The frames the recorder
    // lost at a stretch's end (fewer in the file than counted) are its last frame's hold; where it
    // lost more, no join can tell where they were missing: that stretch's line, and its frames, may
    // be off by as long as those frames last.
    const lines = stretches.map((stretch, k) => {
      const own = read.filter(({ at }) => at >= stretch.at && at < stretch.end);
      const { slope, intercept, off: spread } = line(own.map(({ at, ms }) => [at, ms]));
      const ends = [stretch.at, stretch.end].map((x) => Math.round(intercept + slope * x));
      const [, inFile, counted] = fits[k].match(/\((\d+) frames in its file, (\d+) counted/) ?? [];
      const lostMs = inFile ? Math.max(0, Math.round(((counted - inFile) / counted) * (stretch.end - stretch.at) * 1000)) : 0;
      const heldMs = Math.round(Number(fits[k].match(/its last frame held ([\d.]+) s/)?.[1] ?? 0) * 1000);
      const unplacedMs = Math.max(0, lostMs - heldMs);
      const leadMs = Math.round(Number(fits[k].match(/its first frame ([\d.]+) s after its start/)?.[1] ?? 0) * 1000);
      t.diagnostic(
        `stretch at ${stretch.at.toFixed(1)} s: ${ends[0]} ms at its start, ${ends[1]} ms at its end, ` +
          `frames off that by up to ${Math.round(spread)} ms; ${lostMs} ms of frames lost by the recorder, ${heldMs} ms held at its end`,
      );
      return { stretch, own, ends, heldMs, unplacedMs, leadMs };
    });
    const worst = read.reduce((a, b) => (Math.abs(b.ms) > Math.abs(a.ms) ? b : a));
    t.diagnostic(`worst frame: ${worst.ms} ms at ${worst.at.toFixed(2)} s`);
    for (const { stretch, own, ends, heldMs, unplacedMs, leadMs } of lines) {
      const where = `the stretch at ${stretch.at.toFixed(1)} s`;
      // Its last frame, held over what its end lost, was read.
      assert.ok(own.some(({ at }) => at > stretch.end - 1 - heldMs / 1000), `the end of ${where} was read`);
      const bound = unplacedMs <= LOST_MS ? GOAL_MS : FRAME_MS + unplacedMs;
      for (const ms of ends) assert.ok(Math.abs(ms) <= bound, `${where} lies ${ms} ms from its sound`);
      for (const { at, ms } of own) {
        // A stretch's first frame shows its start, taken as the recorder starts; the frames after it
        // come slowly, and the join lays the stretch by them, that frame where their line begins.
        const first = Math.abs(at - stretch.at - leadMs / 1000) < 0.04;
        const bound = FRAME_MS + unplacedMs + (first ? leadMs : 0);
        assert.ok(Math.abs(ms) <= bound, `the picture is ${ms} ms from its sound at ${at.toFixed(2)} s`);
      }
    }
  }
});

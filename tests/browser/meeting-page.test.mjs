// The meeting page in Chromium against a fake shell and the fake services: the audio road, the
// summary that follows it, the failure notices and the frame around the page.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeServices } from "../fake-services/server.mjs";
import { SCREEN_SETTINGS } from "../support/program.mjs";
import { recording } from "./fixtures/library.mjs";
import { ROOT, launchBrowser, startStaticServer } from "./support/launcher.mjs";

const signedInUser = JSON.parse(readFileSync(path.join(ROOT, "tests/support/signed-in-user.json"), "utf8"));
const PATH = "/home/ada/Documents/VelmoraAI/Recordings/recording_2026-01-01_10-00-00.wav";
const DEVICE = { name: "Monitor of BlackHole_Test", index: 1 };
const ANSWERS = {
  is_system_audio_recording: false,
  reset_recording_counters: null,
  get_default_recording_path: PATH,
  clear_audio_device_cache: null,
  get_audio_devices: [DEVICE],
  find_system_audio_device: DEVICE,
  start_system_audio_recording: PATH,
  pause_system_audio_recording: null,
  resume_system_audio_recording: null,
  stop_and_upload_system_audio_recording: { localFilePath: PATH, isSummarizing: true },
};
const SUMMARY_SERVICE = "http://localhost:8082/api/v1";
const MESSAGES = {
  NO_DEVICES:
    "No audio devices found. Please install a virtual audio device like BlackHole (macOS) or VB-Audio Cable (Windows).",
  RECORDING_START_FAILED: "Failed to start recording. Please check your audio device and try again.",
  RECORDING_STOP_FAILED: "Failed to stop recording. The recording may have been interrupted.",
};

describe("the meeting page in Chromium", { timeout: 180_000 }, () => {
  let server;
  let fake;

  before(async () => {
    server = await startStaticServer();
    fake = await startFakeServices();
  });
  after(async () => {
    await fake?.close();
    await server?.close();
  });

  // A signed-in page on `hash` with the fake shell answering `answers`, its summary requests sent
  // to the fake services and its clock under the test's control.
  async function open(hash, { answers = {}, settings } = {}) {
    const browser = await launchBrowser({ answers: { ...ANSWERS, ...answers } });
    const { page } = browser;
    // The page's clock stands still unless the test moves it.
    await page.clock.install({ time: new Date("2026-01-01T10:00:00Z") });
    await page.clock.pauseAt(new Date("2026-01-01T10:00:01Z"));
    await page.addInitScript(
      ([user, stored]) => {
        localStorage.setItem("userInfo", JSON.stringify(user));
        localStorage.setItem("accessToken", "test-token");
        if (stored) localStorage.setItem("recording-settings", stored);
      },
      [signedInUser, settings ? JSON.stringify(settings) : null],
    );
    await page.route(`${SUMMARY_SERVICE}/**`, async (route) => {
      const url = route.request().url().replace(SUMMARY_SERVICE, `${fake.url}/summary-api/api/v1`);
      const response = await route.fetch({ url });
      await route.fulfill({ response });
    });
    await page.goto(`${server.url}/${hash}`);
    return browser;
  }

  const nativeCalls = (page) =>
    page.evaluate(() => window.__fakeShellCalls.filter((c) => !c.cmd.startsWith("plugin:")));
  const statusText = (page) => page.getByTestId("status-text");
  const toast = (page, title) => page.locator("h4", { hasText: title });
  const emit = (page, payload) => page.evaluate((p) => window.__fakeShellEmit("summarize-status", p), payload);

  it("records start -> pause -> resume -> stop with the exact native calls, then follows the summary to its end", async () => {
    const browser = await open("#/meeting");
    const { page } = browser;
    const console = [];
    page.on("console", (message) => console.push(message.text()));
    try {
      await page.getByRole("button", { name: "START" }).waitFor();
      await page.getByRole("button", { name: "Monitor of BlackHole_Test" }).waitFor();
      const atMount = (await nativeCalls(page)).length;

      await page.getByRole("button", { name: "START" }).click();
      await page.getByRole("button", { name: "STOP" }).waitFor();
      await toast(page, "Recording Started").waitFor();
      await page.getByText("Audio recording started with WAV format").waitFor();
      await page.clock.runFor(3000);
      await page.getByTestId("recording-indicator").getByText("00:03").waitFor();
      await page.getByTestId("status-value").getByText("00:03").waitFor();
      mkdirSync(path.join(ROOT, "test-results"), { recursive: true });
      writeFileSync(path.join(ROOT, "test-results", "meeting-recording.png"), await page.screenshot());

      await page.getByRole("button", { name: "PAUSE" }).click();
      await page.getByRole("button", { name: "RESUME" }).waitFor();
      await page.getByTestId("recording-indicator").getByText("Recording paused").waitFor();
      await page.clock.runFor(5000);
      assert.equal(await page.getByTestId("status-value").textContent(), "00:03");
      await page.getByRole("button", { name: "RESUME" }).click();
      await page.getByRole("button", { name: "PAUSE" }).waitFor();
      await page.clock.runFor(2000);
      await page.getByTestId("status-value").getByText("00:05").waitFor();

      await page.getByRole("button", { name: "STOP" }).click();
      await page.getByRole("button", { name: "START" }).waitFor();
      await page
        .getByText(`Recording saved; upload started. Time duration: 00:05. File URL: ${PATH}`)
        .waitFor();
      assert.equal(await page.getByTestId("recording-indicator").count(), 0);
      assert.equal(await statusText(page).textContent(), "Summarizing...");

      const calls = (await nativeCalls(page)).slice(atMount);
      assert.deepEqual(calls, [
        { cmd: "reset_recording_counters", args: {} },
        { cmd: "get_default_recording_path", args: { format: "wav" } },
        { cmd: "clear_audio_device_cache", args: {} },
        { cmd: "get_audio_devices", args: {} },
        { cmd: "find_system_audio_device", args: {} },
        {
          cmd: "start_system_audio_recording",
          args: { outputPath: PATH, settings: { sample_rate: 0, channels: 2, format: "wav" } },
        },
        { cmd: "pause_system_audio_recording", args: {} },
        { cmd: "resume_system_audio_recording", args: {} },
        {
          cmd: "stop_and_upload_system_audio_recording",
          args: {
            storageApiBaseUrl: "http://localhost:8085/api/v1",
            accessToken: "test-token",
            summarizeApiBaseUrl: SUMMARY_SERVICE,
            allowSummarize: true,
            allowUploadToStorage: true,
          },
        },
      ]);

      // The summary: two in-progress answers 10 s apart, then finished.
      await fetch(`${fake.url}/_fake/reset`, { method: "POST" });
      await fetch(`${fake.url}/_fake/tracking`, { method: "POST", body: JSON.stringify({ steps: [40, 80] }) });
      await emit(page, { data: { statusConvert: { isConverting: true, trackingKey: "track key/7" } }, status: "SUMMARIZING" });
      await page.getByText("Generating summary...").waitFor();
      assert.equal(await page.getByTestId("status-value").textContent(), "40%");
      await page.clock.runFor(10_000);
      await page.getByText("Finalizing...").waitFor();
      await page.clock.runFor(10_000);
      await statusText(page).getByText("Summary Complete").waitFor();
      await page.getByText("Summary completed successfully!").waitFor();
      await page.getByText("Your meeting has been successfully summarized!").waitFor();
      await page.clock.runFor(3000);
      await statusText(page).getByText("Ready").waitFor();

      const asked = fake.requests().filter((r) => r.route === "status-tracking");
      assert.deepEqual(
        asked.map((r) => [r.path, r.headers.authorization]),
        Array(3).fill(["/summary-api/api/v1/status-tracking/track%20key%2F7", "Bearer test-token"]),
      );
      await page.clock.runFor(30_000);
      assert.equal(fake.requests().filter((r) => r.route === "status-tracking").length, 3);
      assert.deepEqual(browser.errors, []);
      assert.ok(console.some((line) => line.includes("accessTokenLength")), "the stop's parameters are logged");
      assert.deepEqual(console.filter((line) => line.includes("test-token")), []);
    } finally {
      await browser.close();
    }
  });

  it("shows the failure notices", async () => {
    const browser = await open("#/meeting", { answers: { get_audio_devices: [{ name: "HDMI Output", index: 0 }] } });
    const { page } = browser;
    try {
      // No system-audio device: the error box, its guide and the toast.
      await page.getByRole("button", { name: "START" }).click();
      await page.getByTestId("error-box").getByText(MESSAGES.NO_DEVICES).waitFor();
      await toast(page, "Recording Error").waitFor();
      assert.equal(await page.getByText(MESSAGES.NO_DEVICES).count(), 2);
      assert.deepEqual((await nativeCalls(page)).filter((c) => c.cmd === "start_system_audio_recording"), []);
      await page.getByRole("button", { name: "Setup Instructions" }).click();
      await page.getByRole("heading", { name: "System Audio Setup Required" }).waitFor();
      await page.getByText("Linux Setup").waitFor();
      await page.mouse.click(5, 5);
      await page.getByRole("dialog").getByRole("button", { name: "Close", exact: true }).click();
      assert.equal(await page.getByText("System Audio Setup Required").count(), 0);

      // A stop that fails keeps the recording and offers STOP again.
      await page.evaluate((device) => {
        window.__fakeShellAnswers.get_audio_devices = [device];
        window.__fakeShellAnswers.is_system_audio_recording = true;
        window.__fakeShellFailures.stop_and_upload_system_audio_recording = "Failed to stop recording: busy";
      }, DEVICE);
      await page.getByRole("button", { name: "START" }).click();
      await page.getByRole("button", { name: "STOP" }).click();
      await page.getByTestId("error-box").getByText(MESSAGES.RECORDING_STOP_FAILED).waitFor();
      await page.getByRole("button", { name: "STOP" }).waitFor();
      assert.equal(await statusText(page).textContent(), "Recording");
      await page.evaluate(() => delete window.__fakeShellFailures.stop_and_upload_system_audio_recording);
      await page.getByRole("button", { name: "STOP" }).click();
      await page.getByRole("button", { name: "START" }).waitFor();

      // The summary upload of that recording fails, reported by the event.
      const uploadFailure = "Summarize API upload failed: Server error. Please try again later.";
      await emit(page, { error: uploadFailure, status: "FAILED" });
      await statusText(page).getByText("Summary Failed").waitFor();
      await page.getByText("Summarization failed", { exact: true }).waitFor();
      await toast(page, "Summarization Failed").waitFor();
      assert.equal(await page.getByText(uploadFailure).count(), 2);
      await page.getByRole("button", { name: "Dismiss" }).click();
      await statusText(page).getByText("Ready").waitFor();
      assert.deepEqual(browser.errors, []);
    } finally {
      await browser.close();
    }
  });

  it("after Summary Complete the dashboard lists the new recording, though it showed the list just before", async () => {
    const library = (...recordings) =>
      fetch(`${fake.url}/_fake/library`, { method: "POST", body: JSON.stringify({ recordings: { mine: recordings, all: recordings } }) });
    await fetch(`${fake.url}/_fake/reset`, { method: "POST" });
    await library(recording(1));
    const browser = await open("#/dashboard");
    const { page } = browser;
    // The query client renders its answers on timers: the page's clock moves on while the test waits.
    const until = async (locator) => {
      for (let step = 0; !(await locator.isVisible()); step++) {
        assert.ok(step < 600, `${locator} within a minute of the page's time`);
        await page.clock.runFor(100);
      }
    };
    try {
      await until(page.getByText("Meeting 01").first());
      await page.getByRole("button", { name: "Record New Meeting" }).click();
      await page.getByRole("button", { name: "START" }).click();
      await page.getByRole("button", { name: "STOP" }).click();
      await page.getByRole("button", { name: "START" }).waitFor();
      // The summary service lists the recording by the time its summary is complete.
      await library(recording(2), recording(1));
      await emit(page, { data: { statusConvert: { isConverting: true, trackingKey: "new-recording" } }, status: "SUMMARIZING" });
      await until(statusText(page).getByText("Summary Complete"));
      await page.getByRole("link", { name: "Dashboard" }).first().click();
      await until(page.getByText("Meeting 02").first());
      await until(page.getByText("Meeting 01").first());
      assert.deepEqual(browser.errors, []);
    } finally {
      await browser.close();
    }
  });

  it("a screen capture that the browser refuses fails the start with the error notice; no native recording starts", async () => {
    const browser = await open("#/meeting", { settings: SCREEN_SETTINGS });
    const { page } = browser;
    try {
      await page.getByText("MP4", { exact: true }).waitFor();
      // The user turns down the system's screen-sharing prompt.
      await page.evaluate(() => {
        navigator.mediaDevices.getDisplayMedia = () => Promise.reject(new DOMException("Permission denied", "NotAllowedError"));
      });
      await page.getByRole("button", { name: "START" }).click();
      await toast(page, "Recording Error").waitFor();
      await page.getByTestId("error-box").getByText(MESSAGES.RECORDING_START_FAILED).waitFor();
      assert.deepEqual((await nativeCalls(page)).filter((c) => c.cmd === "start_system_audio_recording"), []);
    } finally {
      await browser.close();
    }
  });

  it("keeps changed settings in local storage; a recording left running shows only on the meeting page, with its real clock", async () => {
    const browser = await open("#/meeting");
    const { page } = browser;
    try {
      await page.getByRole("button", { name: "Settings" }).click();
      await page.getByRole("heading", { name: "Recording Settings" }).waitFor();
      await page.getByRole("button", { name: "WAV" }).click();
      await page.getByRole("button", { name: "MP4" }).click();
      await page.getByTestId("settings-backdrop").click({ position: { x: 5, y: 5 } });
      assert.equal(await page.getByRole("heading", { name: "Recording Settings" }).count(), 0);
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("recording-settings")));
      assert.equal(stored.format, "mp4");

      // An audio recording started here runs on while the dashboard shows: the dashboard's frame
      // never shows it; back on the meeting page the panel and the frame count on from its start.
      await page.getByRole("button", { name: "Settings" }).click();
      await page.getByRole("button", { name: "MP4" }).click();
      await page.getByRole("button", { name: "WAV" }).click();
      await page.getByTestId("settings-backdrop").click({ position: { x: 5, y: 5 } });
      await page.getByRole("button", { name: "START" }).click();
      await page.getByRole("button", { name: "STOP" }).waitFor();
      await page.clock.runFor(3000);
      await page.getByTestId("status-value").getByText("00:03").waitFor();
      await page.evaluate(() => (window.__fakeShellAnswers.is_system_audio_recording = true));
      await page.getByRole("link", { name: "Dashboard" }).first().click();
      assert.equal(await page.locator("aside a[aria-current=page]").textContent(), "Dashboard");
      await page.clock.runFor(60_000);
      assert.equal(await page.getByTestId("recording-indicator").count(), 0);
      await page.getByRole("button", { name: "Record New Meeting" }).click();
      await page.getByRole("button", { name: "STOP" }).waitFor();
      await page.getByTestId("status-value").getByText("01:03").waitFor();
      await page.getByTestId("recording-indicator").getByText("01:03").waitFor();
      await page.getByRole("button", { name: "STOP" }).click();
      await page.getByText(/^Recording saved; upload started\. Time duration: 01:03\./).waitFor();
    } finally {
      await browser.close();
    }
  });
});

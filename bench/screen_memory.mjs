// Measures what bench/screen_memory.sh describes. Arguments: the build folder, seconds per row,
// and the quality rows (all four by default).
import { readFileSync } from "node:fs";
import path from "node:path";
import { line } from "../tests/support/line.mjs";
import { cpuSeconds, processOf, pssMb, rssMb, sampler } from "./process_memory.mjs";

const build = path.resolve(process.argv[2]);
process.env.VELMORA_PROGRAM = path.join(build, "velmora");
const seconds = Number(process.argv[3] ?? 150);
const rows = process.argv.slice(4).length ? process.argv.slice(4) : ["720p", "1080p", "1440p", "4k"];
const { fakeOnPort, root, sleep, startDriven, startEnvironmentWithDocuments, waitFor } = await import(
  "../tests/support/program.mjs"
);

const STORAGE_PORT = 8085;
const SUMMARY_PORT = 8082;
const SAMPLE_MS = 1000;
// How long after the summary completes the processes' memory is read again.
const AFTER_SUMMARY_MS = 20_000;
const signedInUser = readFileSync(path.join(root, "tests/support/signed-in-user.json"), "utf8");
const PROCESSES = { web: "WebKitWebProcess", network: "WebKitNetworkProcess" };

// The row at which the page's frame counter is measured: recorded again with the counter off.
const COUNTER_ROW = "1080p";

// One recording at the quality `row` in a program of its own: the processes' memory idle, every
// second while recording, at its peak during the hand-over after STOP, and some seconds after the
// summary completed; their CPU time from START to STOP. With `counted` false, the page's frame
// counter is turned off from outside before START: the web view seems to have no
// getVideoPlaybackQuality, so the page counts no frames.
async function measureRow(row, counted = true) {
  const storage = await fakeOnPort(STORAGE_PORT);
  const summary = await fakeOnPort(SUMMARY_PORT);
  const env = await startEnvironmentWithDocuments();
  const app = await startDriven(env.env, ["--mock-capture-devices"]);
  try {
    await app.exec(
      `localStorage.setItem("userInfo", arguments[0]); localStorage.setItem("accessToken", "bench-token");
       localStorage.setItem("recording-settings", arguments[1]);
       location.hash = "#/meeting"; location.reload();`,
      signedInUser,
      JSON.stringify({ audioSource: "system-default", videoQuality: row, format: "mp4", noiseReduction: false,
        autoGainControl: false, recordSystemAudio: false }),
    );
    await sleep(500);
    await waitFor(() => app.exec("return document.readyState === 'complete' && !!window.__VELMORA_IPC__"), "the page");
    const pids = {};
    for (const [key, comm] of Object.entries(PROCESSES)) pids[key] = await waitFor(() => processOf(comm, env.home), comm);
    const status = () => app.exec(`return document.querySelector('[data-testid="status-text"]')?.textContent ?? null`);
    const measure = (of) => Object.fromEntries(Object.entries(pids).map(([key, pid]) => [key, of(pid)]));
    await sleep(3000);
    const idle = { pss: measure(pssMb), rss: measure(rssMb) };
    if (!counted) {
      const off = `const video = HTMLVideoElement.prototype;
        if (typeof video.getVideoPlaybackQuality !== "function") return false;
        Object.defineProperty(video, "getVideoPlaybackQuality", { value: undefined });
        return true;`;
      if (!(await app.exec(off))) throw new Error("the web view counts no frames: there is no counter to turn off");
    }

    const cpuFrom = { at: Date.now(), seconds: measure(cpuSeconds) };
    await app.clickButton("START");
    await waitFor(() => status().then((s) => s === "Recording"), "the recording");
    const start = Date.now();
    const samples = [];
    while (Date.now() - start < seconds * 1000) {
      samples.push({ t: (Date.now() - start) / 1000, pss: measure(pssMb) });
      await sleep(SAMPLE_MS);
    }
    const before = measure(pssMb);
    const cpuTo = { at: Date.now(), seconds: measure(cpuSeconds) };
    // Of one core, from START to STOP.
    const cpu = Object.fromEntries(
      Object.keys(pids).map((key) => [key, (cpuTo.seconds[key] - cpuFrom.seconds[key]) / ((cpuTo.at - cpuFrom.at) / 1000)]),
    );
    const peaks = Object.fromEntries(Object.entries(pids).map(([key, pid]) => [key, sampler(() => pssMb(pid))]));
    const peakSum = sampler(() => Object.values(measure(pssMb)).reduce((a, b) => a + b, 0));
    await app.clickButton("STOP");
    await waitFor(() => app.log().includes("Finalizing video recording save"), "the hand-over", 600_000);
    await sleep(1000);
    const peak = {};
    for (const [key, s] of Object.entries(peaks)) peak[key] = await s.stop();
    peak.sum = await peakSum.stop();
    const videoBytes = [...app.log().matchAll(/Wrote (\d+) bytes to /g)].reduce((s, m) => s + Number(m[1]), 0);
    // The join ends the stop: START comes back.
    await waitFor(() => app.exec(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "START")`), "the stop", 900_000);
    await waitFor(() => status().then((s) => s === "Summary Complete"), "the summary", 600_000);
    await sleep(AFTER_SUMMARY_MS);
    const afterSummary = measure(pssMb);
    // The join says what it fitted the stretch by: the frames counted, when the counter ran.
    const framesCounted = app.log().includes("by the frames counted");
    return { row, idle, samples, before, cpu, peak, afterSummary, videoBytes, framesCounted, recorded: samples.at(-1).t };
  } finally {
    await app.close();
    await env.stop();
    await storage.close();
    await summary.close();
  }
}

const mb = (x) => `${x.toFixed(0)} MB`;
const perMinute = (x) => `${(x * 60).toFixed(1)} MB/min`;
const sum = (values) => Object.values(values).reduce((a, b) => a + b, 0);
const ofCore = (x) => `${(x * 100).toFixed(1)} %`;
const cpuText = (cpu) => `web ${ofCore(cpu.web)}, network ${ofCore(cpu.network)} of a core`;
console.log(`screen recording memory: ${seconds} s recorded per quality row with the mock screen, extrapolated to an hour`);
for (const row of rows) {
  const r = await measureRow(row);
  const minutes = r.recorded / 60;
  console.log(`${row}: ${r.recorded.toFixed(0)} s recorded, ${(r.videoBytes / 1e6).toFixed(1)} MB of video handed over ` +
    `(${((r.videoBytes * 8) / r.recorded / 1e6).toFixed(2)} Mbit/s, ${mb((r.videoBytes / 1e6) * (60 / minutes))} an hour)`);
  let heldHour = 0;
  let handOverHour = 0;
  for (const key of Object.keys(PROCESSES)) {
    // After the recorder's first seconds: what a running recorder costs at once (the line at the
    // start, above idle) and what it adds per second; the halves' slopes show whether it is linear.
    const points = r.samples.filter((s) => s.t >= 10).map((s) => [s.t, s.pss[key]]);
    const fit = line(points);
    const half = Math.floor(points.length / 2);
    const halves = [line(points.slice(0, half)).slope, line(points.slice(half)).slope];
    const fixed = fit.intercept - r.idle.pss[key];
    const held = fixed + fit.slope * 3600;
    // What the hand-over adds on top of what the recording holds, taken as growing with its length.
    const handOver = ((r.peak[key] - r.before[key]) * 60) / minutes;
    heldHour += held;
    handOverHour += handOver;
    console.log(`  ${key} process: PSS idle ${mb(r.idle.pss[key])} (RSS ${mb(r.idle.rss[key])}), ` +
      `${mb(r.before[key])} at STOP, peak ${mb(r.peak[key])} during the hand-over`);
    console.log(`    while recording: ${fixed >= 0 ? "+" : ""}${mb(fixed)} at once, then ${perMinute(fit.slope)} ` +
      `(halves ${perMinute(halves[0])} and ${perMinute(halves[1])}; samples within ${mb(fit.off)} of the line) ` +
      `-> +${mb(held)} after an hour; the hand-over adds ${mb(r.peak[key] - r.before[key])} (${mb(handOver)} for an hour)`);
  }
  const idle = sum(r.idle.pss);
  const peakHour = heldHour + handOverHour;
  console.log(`  both processes, an hour: +${mb(heldHour)} above idle held while recording, ` +
    `+${mb(peakHour)} at the hand-over's peak (measured peak of both: ${mb(r.peak.sum)}, idle ${mb(idle)})`);
  // What the recording still holds once it is handed over and summarized, of what it held at STOP.
  const left = sum(r.afterSummary) - idle;
  const atStop = sum(r.before) - idle;
  console.log(`  ${AFTER_SUMMARY_MS / 1000} s after the summary completed: +${mb(left)} above idle of the +${mb(atStop)} held at STOP ` +
    `(web ${mb(r.afterSummary.web)}, network ${mb(r.afterSummary.network)})`);
  console.log(`  CPU from START to STOP: ${cpuText(r.cpu)}`);
  console.log(`RESULT|${row}: held after an hour|+${mb(heldHour)}|idle ${mb(idle)}|${((idle + heldHour) / idle).toFixed(2)}|-`);
  console.log(`RESULT|${row}: hand-over peak, an hour|+${mb(peakHour)}|idle ${mb(idle)}|${((idle + peakHour) / idle).toFixed(2)}|-`);
  console.log(`RESULT|${row}: held after the summary, ${r.recorded.toFixed(0)} s recorded|+${mb(left)}|idle ${mb(idle)}|${((idle + left) / idle).toFixed(2)}|-`);
  if (row !== COUNTER_ROW) continue;
  // What the page's frame counter costs both processes: the same recording without it.
  const bare = await measureRow(row, false);
  if (!r.framesCounted || bare.framesCounted) throw new Error("the frames were not counted in the first recording only");
  const cost = sum(r.cpu) - sum(bare.cpu);
  console.log(`${row} again, the frame counter off: ${bare.recorded.toFixed(0)} s recorded, CPU from START to STOP: ` +
    `${cpuText(bare.cpu)}; the counter costs ${ofCore(cost)} of a core`);
  console.log(`RESULT|${row}: frame counter's CPU, ${r.recorded.toFixed(0)} s recorded|${cost >= 0 ? "+" : ""}${ofCore(cost)} of a core|` +
    `without it ${ofCore(sum(bare.cpu))} of a core|${cost.toFixed(3)}|<= 0.05`);
}

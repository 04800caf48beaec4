// Measures what bench/screen_handover.sh describes. Arguments: the build folder, minutes of video.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import ts from "typescript";
import { processOf, rssMb, sampler } from "./process_memory.mjs";

const build = path.resolve(process.argv[2]);
process.env.VELMORA_PROGRAM = path.join(build, "velmora");
const minutes = Number(process.argv[3] ?? 60);
const { root, sleep, startDriven, startEnvironment, waitFor } = await import("../tests/support/program.mjs");

const CHUNK_BYTES = Math.round(2_500_000 / 8); // one second at 2.5 Mbit/s
const BATCH = 10;
const seconds = Math.max(BATCH, Math.round(minutes * 60));
const batches = Math.ceil(seconds / BATCH);
const bytes = batches * BATCH * CHUNK_BYTES;

// The page: the recording as blobs, then the hand-over of MediaRecorderService's stop.
const env = await startEnvironment();
const app = await startDriven(env.env);
let page;
try {
  const web = await waitFor(() => processOf("WebKitWebProcess", env.home), "the web process");
  const { outputText } = ts.transpileModule(readFileSync(path.join(root, "src/lib/native.ts"), "utf8"), {
    compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
  });
  await app.exec(`(function (exports) { ${outputText} })(window.__nativeUnderTest = {});`);
  await app.exec(
    `const [chunkBytes, seconds] = arguments;
     const distinct = Array.from({ length: 16 }, (_, c) => {
       const b = new Uint8Array(chunkBytes);
       let x = 2463534242 + c;
       for (let i = 0; i < b.length; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; b[i] = x; }
       return b;
     });
     window.__blobs = Array.from({ length: seconds }, (_, i) => new Blob([distinct[i % 16]], { type: "video/mp4" }));`,
    CHUNK_BYTES,
    batches * BATCH,
  );
  await sleep(1000);
  const idle = rssMb(web);
  const memory = sampler(() => rssMb(web));
  await app.exec(
    `const [batchSize, filename] = arguments;
     const native = window.__nativeUnderTest;
     const blobs = window.__blobs;
     const state = (window.__bench = { done: false });
     (async () => {
       await native.invoke("init_video_recording_save", { filename });
       const start = performance.now();
       const totalBatches = Math.ceil(blobs.length / batchSize);
       for (let i = 0; i < blobs.length; i += batchSize) {
         const chunks = await Promise.all(blobs.slice(i, i + batchSize).map(async (b) => new Uint8Array(await b.arrayBuffer())));
         await native.invoke("append_video_chunks", { filename, chunks, batchIndex: i / batchSize, totalBatches });
       }
       state.path = await native.invoke("finalize_video_recording_save", { filename });
       state.ms = performance.now() - start;
       state.done = true;
     })().catch((e) => { state.failed = String(e); state.done = true; });`,
    BATCH,
    "bench.webm",
  );
  await waitFor(() => app.exec("return window.__bench.done"), "the hand-over", 3_600_000);
  const peak = await memory.stop();
  page = await app.exec("return window.__bench");
  if (page.failed) throw new Error(page.failed);
  if (statSync(page.path).size !== bytes) throw new Error(`saved ${statSync(page.path).size} bytes, expected ${bytes}`);
  rmSync(page.path);
  page.idleMb = idle;
  page.peakMb = peak;
} finally {
  await app.close();
  await env.stop();
}

// The reference: the same batches through the command driver, as JSON lines on its input.
const home = mkdtempSync(path.join(tmpdir(), "velmora-bench-"));
const driver = spawn(path.join(build, "velmora-invoke"), [], {
  env: { ...process.env, HOME: home },
  stdio: ["pipe", "ignore", "ignore"],
});
const memory = sampler(() => rssMb(driver.pid));
const start = performance.now();
const chunk = Buffer.from(new Uint8Array(CHUNK_BYTES).map((_, i) => (i * 31) & 255));
const chunkJson = JSON.stringify([...chunk]);
const write = (text) => (driver.stdin.write(text) ? null : new Promise((r) => driver.stdin.once("drain", r)));
await write(`init_video_recording_save {"filename":"bench.webm"}\n`);
for (let b = 0; b < batches; b++) {
  const list = Array(BATCH).fill(chunkJson).join(",");
  await write(`append_video_chunks {"filename":"bench.webm","chunks":[${list}],"batchIndex":${b},"totalBatches":${batches}}\n`);
}
driver.stdin.end(`finalize_video_recording_save {"filename":"bench.webm"}\n`);
await new Promise((r) => driver.once("exit", r));
const driverMs = performance.now() - start;
const driverPeak = await memory.stop();
const saved = statSync(path.join(home, "Documents/VelmoraAI/Recordings/bench.webm")).size;
rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
if (saved !== bytes) throw new Error(`the driver saved ${saved} bytes, expected ${bytes}`);

const videoSeconds = batches * BATCH;
const times = (ms) => (videoSeconds / (ms / 1000)).toFixed(1);
console.log(`screen recording hand-over: ${videoSeconds} s of video at 2.5 Mbit/s (${(bytes / 1e6).toFixed(1)} MB), ${batches} batches of ${BATCH} chunks`);
console.log(`  from the page (blobs read per batch, Uint8Array through the window's channel): ${(page.ms / 1000).toFixed(2)} s = ${times(page.ms)}x real time (target >= 60x)`);
console.log(`    web process: ${page.idleMb.toFixed(0)} MB before, peak ${page.peakMb.toFixed(0)} MB during (+${(page.peakMb - page.idleMb).toFixed(0)} MB)`);
console.log(`  native save of the same bytes through the driver: ${(driverMs / 1000).toFixed(2)} s = ${times(driverMs)}x real time; driver peak ${driverPeak.toFixed(0)} MB`);
console.log(`  page / driver time: ${(page.ms / driverMs).toFixed(2)}`);
console.log(`RESULT|screen recording hand-over, ${videoSeconds} s|${(page.ms / 1000).toFixed(2)} s|driver ${(driverMs / 1000).toFixed(2)} s (${times(driverMs)}x real time)|${times(page.ms)}|>= 60`);
console.log(`RESULT|web process peak during hand-over|${page.peakMb.toFixed(0)} MB|idle ${page.idleMb.toFixed(0)} MB|${(page.peakMb / page.idleMb).toFixed(2)}|-`);

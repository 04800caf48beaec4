// Measures what bench/page_channel.sh describes. Arguments: the program, minutes of video.
import { closeSync, openSync, readFileSync, rmSync, statSync, writeSync } from "node:fs";
import path from "node:path";
import ts from "typescript";

process.env.VELMORA_PROGRAM = path.resolve(process.argv[2]);
const minutes = Number(process.argv[3] ?? 60);
const { root, startDriven, startEnvironment, waitFor } = await import("../tests/support/program.mjs");

const BYTES_PER_SECOND = 2_500_000 / 8; // 2.5 Mbit/s, one chunk per second
const BATCH = 10;
const seconds = Math.max(BATCH, Math.round(minutes * 60));
const batches = Math.ceil(seconds / BATCH);
const filename = "bench.webm";

const env = await startEnvironment();
const app = await startDriven(env.env);
let run;
let plain;
try {
  // src/lib/native.ts as it is, compiled for the page and loaded into the running window.
  const { outputText } = ts.transpileModule(readFileSync(path.join(root, "src/lib/native.ts"), "utf8"), {
    compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
  });
  await app.exec(`(function (exports) { ${outputText} })(window.__nativeUnderTest = {});`);
  // Batches of ten one-second chunks as the recorder hands them over, each call awaited.
  await app.exec(
    `const [chunkBytes, batches, batchSize, filename] = arguments;
     const native = window.__nativeUnderTest;
     const chunks = Array.from({ length: batchSize }, (_, c) => {
       const bytes = new Uint8Array(chunkBytes);
       let x = 2463534242 + c;
       for (let i = 0; i < bytes.length; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; bytes[i] = x; }
       return bytes;
     });
     const state = (window.__bench = { done: false, batchMs: [], convertMs: [] });
     (async () => {
       await native.invoke("init_video_recording_save", { filename });
       const start = performance.now();
       for (let b = 0; b < batches; b++) {
         const t = performance.now();
         await native.invoke("append_video_chunks", { filename, chunks, batchIndex: b, totalBatches: batches });
         state.batchMs.push(performance.now() - t);
       }
       state.path = await native.invoke("finalize_video_recording_save", { filename });
       state.totalMs = performance.now() - start;
       // The page's own conversion alone, for a few batches.
       for (let b = 0; b < Math.min(batches, 10); b++) {
         const t = performance.now();
         native.argsText({ filename, chunks, batchIndex: b, totalBatches: batches });
         state.convertMs.push(performance.now() - t);
       }
       state.done = true;
     })().catch((e) => { state.failed = String(e); state.done = true; });`,
    Math.round(BYTES_PER_SECOND),
    batches,
    BATCH,
    filename,
  );
  await waitFor(() => app.exec("return window.__bench.done"), "the hand-over", 3_600_000);
  run = await app.exec("return window.__bench");
  if (run.failed) throw new Error(run.failed);
  const saved = statSync(run.path).size;
  const expected = batches * BATCH * Math.round(BYTES_PER_SECOND);
  if (saved !== expected) throw new Error(`saved ${saved} bytes, expected ${expected}`);

  // Plain writes of the same bytes into the same folder, as the command writes them: the file
  // opened for appending once per batch, one write per chunk.
  const chunk = Buffer.alloc(Math.round(BYTES_PER_SECOND), 7);
  const plainPath = path.join(path.dirname(run.path), "plain.bin");
  const start = performance.now();
  for (let b = 0; b < batches; b++) {
    const fd = openSync(plainPath, "a");
    for (let i = 0; i < BATCH; i++) writeSync(fd, chunk);
    closeSync(fd);
  }
  plain = { ms: performance.now() - start, bytes: statSync(plainPath).size };
  rmSync(plainPath);
  rmSync(run.path);
} finally {
  await app.close();
  await env.stop();
}

const videoSeconds = batches * BATCH;
const bytes = videoSeconds * Math.round(BYTES_PER_SECOND);
const sorted = [...run.batchMs].sort((a, b) => a - b);
const mbps = (b, ms) => (b / 1e6 / (ms / 1000)).toFixed(1);
console.log(`page video hand-over through the window: ${videoSeconds} s of video at 2.5 Mbit/s (${(bytes / 1e6).toFixed(1)} MB),`);
console.log(`  ${batches} calls of append_video_chunks with ${BATCH} Uint8Array chunks each, each awaited`);
console.log(`  total ${(run.totalMs / 1000).toFixed(2)} s = ${(videoSeconds / (run.totalMs / 1000)).toFixed(1)}x real time (target >= 60x); ` +
  `one hour would take ${((run.totalMs / 1000) * (3600 / videoSeconds)).toFixed(1)} s`);
console.log(`  per batch: median ${sorted[sorted.length >> 1].toFixed(1)} ms, min ${sorted[0].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`);
console.log(`  the page's conversion alone: median ${[...run.convertMs].sort((a, b) => a - b)[run.convertMs.length >> 1].toFixed(1)} ms per batch`);
console.log(`  video bytes saved: ${mbps(bytes, run.totalMs)} MB/s`);
console.log(`plain writes of the same bytes (appended, one write per chunk): ${mbps(plain.bytes, plain.ms)} MB/s`);
console.log(`  hand-over / plain writes: ${(plain.ms / run.totalMs).toFixed(2)} of the plain rate`);
console.log(`RESULT|page video hand-over, ${videoSeconds} s|${(run.totalMs / 1000).toFixed(2)} s (${mbps(bytes, run.totalMs)} MB/s)|plain writes ${mbps(plain.bytes, plain.ms)} MB/s|${(videoSeconds / (run.totalMs / 1000)).toFixed(1)}|>= 60`);

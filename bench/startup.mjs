// Measures what bench/startup.sh describes. Argument: the bench folder it prepared.
import { spawn } from "node:child_process";
import { readdirSync, statSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const work = path.resolve(process.argv[2] ?? "build/bench");
process.env.VELMORA_PROGRAM = path.join(work, "native/velmora");
const { startDriven, startEnvironment } = await import("../tests/support/program.mjs");

const RUNS = Number(process.env.BENCH_RUNS ?? 9);
const FETCHES = 21;
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

// Milliseconds from exec until `marker` appears on the child's standard output.
async function timeToMarker(command, args, env, marker) {
  const started = performance.now();
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "ignore"] });
  let out = "";
  const elapsed = await new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes(marker)) resolve(performance.now() - started);
    });
    child.once("exit", () => reject(new Error(`${command} ended before its page script ran`)));
  });
  child.removeAllListeners("exit");
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await ended;
  return elapsed;
}

const floorPage = pathToFileURL(path.join(work, "dist/index.html")).href;
const program = [];
const floor = [];
for (let i = 0; i < RUNS; i++) {
  // Each run starts cold in a fresh home and session bus; the two alternate.
  for (const [times, command, args, marker] of [
    [floor, path.join(work, "floor"), [floorPage], "first script run"],
    [program, process.env.VELMORA_PROGRAM, [], "Received authorization code"],
  ]) {
    const env = await startEnvironment();
    try {
      times.push(await timeToMarker(command, args, env.env, marker));
    } finally {
      await env.stop();
    }
  }
}

const dist = path.join(work, "dist");
const largest = readdirSync(dist, { recursive: true })
  .map((name) => ({ name, size: statSync(path.join(dist, name)).size, file: statSync(path.join(dist, name)).isFile() }))
  .filter((f) => f.file)
  .sort((a, b) => b.size - a.size)[0];
const env = await startEnvironment();
const app = await startDriven(env.env);
let serving;
try {
  serving = await app.execAsync(
    `const [url, n, done] = arguments;
     const time = async (u) => {
       const times = [];
       for (let i = 0; i < n; i++) {
         const t = performance.now();
         await (await fetch(u, { cache: "no-store" })).arrayBuffer();
         times.push(performance.now() - t);
       }
       return times.sort((a, b) => a - b)[n >> 1];
     };
     (async () => {
       const served = await time(url);
       const bytes = await (await fetch(url)).arrayBuffer();
       const blob = URL.createObjectURL(new Blob([bytes]));
       done({ served, blob: await time(blob), size: bytes.byteLength });
     })();`,
    "/" + largest.name.split(path.sep).map(encodeURIComponent).join("/"),
    FETCHES,
  );
} finally {
  await app.close();
  await env.stop();
}

const ms = (v) => `${v.toFixed(1).padStart(7)} ms`;
const p = median(program);
const f = median(floor);
console.log(`start-up, exec to the page's first script run (median of ${RUNS}):`);
console.log(`  program                ${ms(p)}`);
console.log(`  bare WebKitGTK window  ${ms(f)}`);
console.log(`  ratio                  ${(p / f).toFixed(2)} (target 1.2 or less)`);
console.log(`serving the largest page file /${largest.name} (${serving.size} bytes; median of ${FETCHES} fetches in the page):`);
console.log(`  program's scheme       ${ms(serving.served)}`);
console.log(`  same bytes from a blob ${ms(serving.blob)}`);
console.log(`  ratio                  ${(serving.served / serving.blob).toFixed(2)}`);

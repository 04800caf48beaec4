// Measures what bench/startup.sh describes. Argument: the bench folder it prepared.
import { spawn } from "node:child_process";
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const work = path.resolve(process.argv[2] ?? "build/bench");
process.env.VELMORA_PROGRAM = path.join(work, "native/velmora");
const { startDriven, startEnvironment } = await import("../tests/support/program.mjs");

const RUNS = Number(process.env.BENCH_RUNS ?? 9);
const FETCHES = Number(process.env.BENCH_FETCHES ?? 21);
const IDLE_SECONDS = Number(process.env.BENCH_IDLE_SECONDS ?? 10);
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The process and every process below it (the web view's own processes).
function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone
    }
  }
  const tree = [];
  for (const queue = [pid]; queue.length; ) {
    const next = queue.shift();
    tree.push(next);
    queue.push(...(children.get(next) ?? []));
  }
  return tree;
}

// Resident and proportional set sizes in KiB, summed over the process tree of `pid`.
function treeMemory(pid) {
  const total = { rss: 0, pss: 0, processes: 0 };
  for (const p of processTree(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      total.rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]);
      total.pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      total.processes++;
    } catch {
      // gone, or a kernel thread
    }
  }
  return total;
}

// Milliseconds from exec until `marker` appears on the child's standard output; with `idle`, also
// the memory of its processes after that many further seconds.
async function timeToMarker(command, args, env, marker, idle = 0) {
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
  let memory;
  if (idle > 0) {
    await sleep(idle * 1000);
    memory = treeMemory(child.pid);
  }
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await ended;
  // The web view's processes may outlive the window by a moment and hold the pipe open.
  child.stdout.destroy();
  return idle > 0 ? { elapsed, memory } : elapsed;
}

const floorPage = pathToFileURL(path.join(work, "dist/index.html")).href;
const floorRun = [path.join(work, "floor"), [floorPage], "first script run"];
const programRun = [process.env.VELMORA_PROGRAM, [], "Received authorization code"];
// Each run starts cold in a fresh home and session bus; floor and program alternate in pairs.
async function measure([command, args, marker], idle = 0) {
  const env = await startEnvironment();
  try {
    return await timeToMarker(command, args, env.env, marker, idle);
  } finally {
    await env.stop();
  }
}
const program = [];
const floor = [];
for (let i = 0; i < RUNS; i++) {
  floor.push(await measure(floorRun));
  program.push(await measure(programRun));
}
const ratios = program.map((p, i) => p / floor[i]);

// Idle memory: each window left alone after its page's first script ran.
const idleFloor = (await measure(floorRun, IDLE_SECONDS)).memory;
const idleProgram = (await measure(programRun, IDLE_SECONDS)).memory;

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
const mib = (kib) => `${(kib / 1024).toFixed(1).padStart(6)} MiB`;
console.log(`start-up, exec to the page's first script run (${RUNS} alternated pairs, each cold):`);
console.log(`  program                median ${ms(median(program))}, min ${ms(Math.min(...program))}, max ${ms(Math.max(...program))}`);
console.log(`  bare WebKitGTK window  median ${ms(median(floor))}, min ${ms(Math.min(...floor))}, max ${ms(Math.max(...floor))}`);
console.log(`  paired ratio program/bare: median ${median(ratios).toFixed(2)}, min ${Math.min(...ratios).toFixed(2)}, max ${Math.max(...ratios).toFixed(2)} (target 1.2 or less)`);
console.log(`idle memory ${IDLE_SECONDS} s after the first script ran, all processes of each (RSS / PSS):`);
console.log(`  program (${idleProgram.processes} processes)  ${mib(idleProgram.rss)} / ${mib(idleProgram.pss)}`);
console.log(`  bare WebKitGTK window serving the same page from disk (${idleFloor.processes} processes)  ${mib(idleFloor.rss)} / ${mib(idleFloor.pss)}`);
console.log(`  ratio  RSS ${(idleProgram.rss / idleFloor.rss).toFixed(2)}, PSS ${(idleProgram.pss / idleFloor.pss).toFixed(2)} (target 1.05 or less)`);
console.log(`serving the largest page file /${largest.name} (${serving.size} bytes; median of ${FETCHES} fetches in the page):`);
console.log(`  program's scheme       ${ms(serving.served)}`);
console.log(`  same bytes from a blob ${ms(serving.blob)}`);
console.log(`  ratio                  ${(serving.served / serving.blob).toFixed(2)}`);
// The lines of bench/run.sh's table.
console.log(`RESULT|start-up, exec to first script|${median(program).toFixed(0)} ms|bare WebKitGTK window ${median(floor).toFixed(0)} ms|${median(ratios).toFixed(2)}|<= 1.2`);
console.log(`RESULT|idle memory, all processes (RSS)|${(idleProgram.rss / 1024).toFixed(1)} MiB|bare WebKitGTK window ${(idleFloor.rss / 1024).toFixed(1)} MiB|${(idleProgram.rss / idleFloor.rss).toFixed(2)}|<= 1.05`);
console.log(`RESULT|idle memory, all processes (PSS)|${(idleProgram.pss / 1024).toFixed(1)} MiB|bare WebKitGTK window ${(idleFloor.pss / 1024).toFixed(1)} MiB|${(idleProgram.pss / idleFloor.pss).toFixed(2)}|<= 1.05`);
console.log(`RESULT|serving the largest page file|${serving.served.toFixed(1)} ms|same bytes from a blob ${serving.blob.toFixed(1)} ms|${(serving.served / serving.blob).toFixed(2)}|-`);
// Ends even if a child process of a window still holds something open.
process.exit(0);

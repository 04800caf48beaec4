// Memory and CPU time of the program's processes for the benches: resident (RSS) and proportional
// (PSS) sizes and user and system time read from /proc, the processes found by their name and the
// home folder they run with.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";

// One field of a /proc file in MB, or 0 when the process is gone.
function fieldMb(file, field) {
  try {
    const kb = readFileSync(file, "utf8").match(new RegExp(`^${field}:\\s+(\\d+)`, "m"));
    return kb ? Number(kb[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

export const rssMb = (pid) => fieldMb(`/proc/${pid}/status`, "VmRSS");
export const pssMb = (pid) => fieldMb(`/proc/${pid}/smaps_rollup`, "Pss");

const TICKS_PER_SECOND = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

// The CPU time the process has taken so far (user and system, all its threads), in seconds.
export function cpuSeconds(pid) {
  // The fields after the command's name, which ends with the last ")": utime and stime are the
  // 12th and 13th.
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
}

// The process named `comm` (as the kernel cuts it: 15 characters) that runs with the home folder
// `home`, or null.
export function processOf(comm, home) {
  for (const p of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (readFileSync(`/proc/${p}/comm`, "utf8").trim() !== comm.slice(0, 15)) continue;
      if (readFileSync(`/proc/${p}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) return Number(p);
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}

// Samples `measure` every `everyMs` until stopped; answers the peak.
export function sampler(measure, everyMs = 50) {
  let peak = 0;
  let running = true;
  const done = (async () => {
    while (running) {
      peak = Math.max(peak, measure());
      await sleep(everyMs);
    }
    return peak;
  })();
  return { stop: () => ((running = false), done) };
}

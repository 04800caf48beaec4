// The services of a first run: when the page was built with the fallback addresses and nothing
// answers on their ports, the project's stand-in services (the fake services of the tests in their
// stand-in mode: no control API, no record of requests, only the program's page let in) answer
// there, with one shared state, for as long as this process runs.
//
// Run by scripts/run.sh: prints "started" or "none" on standard output once it has decided (and,
// when started, one line about it and the sign-in that works on standard error), then stops when
// its standard input closes.
import { connect } from "node:net";
import { fileURLToPath } from "node:url";
import { SERVICE_FALLBACKS } from "../service-fallbacks.mjs";
import { startFakeServices } from "../tests/fake-services/server.mjs";

export const SIGN_IN = { email: "ada@example.com", password: "velmora" };
// The origin the program serves its page from (kPageOrigin in native/src/shell/page_window.hpp).
export const PAGE_ORIGIN = "app://localhost";

const portOf = (address) => Number(new URL(address).port);
export const FALLBACK_PORTS = Object.values(SERVICE_FALLBACKS).map(portOf);

// What to do for a build made with `env`, given the fallback ports on which something answers:
// { start: true } or { start: false, say?: one line for the user }.
export function standInPlan(env, answering) {
  const named = Object.keys(SERVICE_FALLBACKS).filter((key) => env[key]);
  if (named.length > 0) return { start: false };
  const busy = FALLBACK_PORTS.filter((port) => answering.includes(port));
  if (busy.length === 0) return { start: true };
  if (busy.length === FALLBACK_PORTS.length) {
    return {
      start: false,
      say: `Something already answers on localhost ports ${busy.join(", ")}: the page will talk to whatever answers there.`,
    };
  }
  const idle = FALLBACK_PORTS.filter((port) => !busy.includes(port));
  return {
    start: false,
    say: `Something answers on localhost port ${busy.join(", ")} but not on ${idle.join(", ")}: no stand-in services are started.`,
  };
}

// Whether a connection to localhost:`port` is accepted (over IPv4 or IPv6).
export function answers(port, timeoutMs = 2000) {
  return new Promise((resolve) => {
    const socket = connect({ host: "localhost", port, timeout: timeoutMs });
    const done = (yes) => {
      socket.destroy();
      resolve(yes);
    };
    socket.once("connect", () => done(true));
    socket.once("timeout", () => done(false));
    socket.once("error", () => done(false));
  });
}

export async function answeringPorts() {
  const found = await Promise.all(FALLBACK_PORTS.map(async (port) => ((await answers(port)) ? port : null)));
  return found.filter((port) => port !== null);
}

export function startStandIns({ ports = FALLBACK_PORTS } = {}) {
  return startFakeServices({ ports, hosts: ["127.0.0.1", "::1"], listSummaries: true, standIn: { origin: PAGE_ORIGIN } });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const plan = standInPlan(process.env, await answeringPorts());
  if (plan.say) console.error(plan.say);
  if (!plan.start) {
    process.stdout.write("none\n");
    process.exit(0);
  }
  let services;
  try {
    services = await startStandIns();
  } catch (error) {
    console.error(`The stand-in services could not start: ${error.message}`);
    process.stdout.write("none\n");
    process.exit(0);
  }
  console.error(
    `Nothing answers at the page's service addresses (localhost ports ${FALLBACK_PORTS.join(", ")}): ` +
      "the project's stand-in services answer there for this run, keeping only the library's list in memory.",
  );
  console.error(`Sign in with the e-mail ${SIGN_IN.email} and the password ${SIGN_IN.password} (any will do).`);
  process.stdout.write("started\n");
  const stop = () => services.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
  process.stdin.on("end", stop).on("close", stop).resume();
}

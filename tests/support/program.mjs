// Runs the real program for tests: a private session bus and home folder, direct launches, and
// WebDriver sessions (WebKitWebDriver) that drive the program's own window.
import { execFileSync, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { FALLBACK_PORTS } from "../../scripts/stand-in-services.mjs";
import { startFakeServices } from "../fake-services/server.mjs";

export const root = path.resolve(import.meta.dirname, "../..");
export const program = process.env.VELMORA_PROGRAM ?? path.join(root, "build/velmora");

// Why the program tests cannot run here, or false.
export const programTestsSkip = process.env.DISPLAY ? false : "needs a display (run under scripts/with-test-services.sh)";

// Why the tests that play into and record from PulseAudio cannot run here, or false.
export function pulseSkip() {
  if (programTestsSkip) return programTestsSkip;
  try {
    execFileSync("pactl", ["info"], { stdio: "ignore" });
    return false;
  } catch {
    return "needs the PulseAudio daemon of scripts/with-test-services.sh";
  }
}

// The fake services on `port` (the page's build-time addresses name fixed ports); another test
// run may hold the port for a while.
export async function fakeOnPort(port) {
  return waitFor(() => startFakeServices({ port }).catch(() => null), `port ${port} to be free`, 300_000);
}

// The fake services on the default build's fallback ports, on IPv4 and IPv6 (`options` as
// startFakeServices takes them); another test run may hold the ports for a while.
export async function fakeOnFallbackPorts(options = {}) {
  const start = () => startFakeServices({ ports: FALLBACK_PORTS, hosts: ["127.0.0.1", "::1"], ...options });
  return waitFor(() => start().catch(() => null), "the fallback ports to be free", 180_000);
}

// The panel's stored settings for a screen recording with the system's default sound.
export const SCREEN_SETTINGS = {
  audioSource: "system-default",
  videoQuality: "1080p",
  format: "mp4",
  noiseReduction: false,
  autoGainControl: false,
  recordSystemAudio: false,
};

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `check` until it returns a truthy value; fails after a generous time.
export async function waitFor(check, what, timeoutMs = 60_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function collect(child) {
  const out = { stdout: "", stderr: "" };
  child.stdout?.on("data", (d) => (out.stdout += d));
  child.stderr?.on("data", (d) => (out.stderr += d));
  return out;
}

function exited(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve(child.exitCode);
    else child.once("exit", (code) => resolve(code));
  });
}

// A session bus that starts no services on demand, so that no Secret Service ever answers.
const BARE_BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`;

// Starts an unlocked keyring (secrets only, random password, files under `dataHome`) on the bus.
async function startKeyring(address, dataHome) {
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, XDG_DATA_HOME: dataHome },
    stdio: ["pipe", "ignore", "ignore"],
  });
  keyring.stdin.end(randomBytes(18).toString("base64"));
  const owned = () =>
    new Promise((resolve) => {
      const query = spawn(
        "dbus-send",
        ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
          "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
        { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ["ignore", "pipe", "ignore"] },
      );
      const out = collect(query);
      query.on("exit", () => resolve(out.stdout.includes("boolean true")));
    });
  await waitFor(owned, "the keyring");
  return keyring;
}

// A home folder and a session bus of its own, so that the program's single instance is private.
// `secrets`: "keyring" starts an unlocked keyring on that bus; "none" makes a bus on which no
// Secret Service can answer; by default the bus starts services as a desktop session's does.
export async function startEnvironment({ secrets } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), "velmora-program-"));
  const busArgs = ["--session", "--nofork", "--print-address=1"];
  if (secrets === "none") {
    writeFileSync(path.join(home, "bus.conf"), BARE_BUS_CONFIG);
    busArgs[0] = `--config-file=${path.join(home, "bus.conf")}`;
  }
  const bus = spawn("dbus-daemon", busArgs, { stdio: ["ignore", "pipe", "ignore"] });
  const busOut = collect(bus);
  const address = await waitFor(() => busOut.stdout.includes("\n") && busOut.stdout.trim(), "the session bus");
  const keyring = secrets === "keyring" ? await startKeyring(address, path.join(home, "keyring")) : null;
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    DBUS_SESSION_BUS_ADDRESS: address,
    NO_AT_BRIDGE: "1",
  };
  return {
    home,
    env,
    // The program's processes that run in this environment.
    processes() {
      const found = [];
      for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
        try {
          if (readlinkSync(`/proc/${pid}/exe`) !== program) continue;
          if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) found.push(Number(pid));
        } catch {
          // gone, or not ours to read
        }
      }
      return found;
    },
    async stop() {
      for (const pid of this.processes()) process.kill(pid, "SIGTERM");
      if (keyring) {
        keyring.kill();
        await exited(keyring);
      }
      bus.kill();
      await exited(bus);
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// A home folder with a documents folder named in the user's folder settings, where the
// recordings folder then lies.
export async function startEnvironmentWithDocuments() {
  const env = await startEnvironment();
  mkdirSync(path.join(env.home, "Documents"));
  mkdirSync(path.join(env.home, "config"), { recursive: true });
  writeFileSync(path.join(env.home, "config", "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  return env;
}

// Starts the program directly; its output is collected.
export function launch(env, args = []) {
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const out = collect(child);
  return { child, out, exited: exited(child) };
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Installed in the page once: calls and listens through the shell's channel with ids of its own,
// and passes everything else on to the page's bridge module, whenever that installs itself.
const PROBE = `
if (!window.__probe) {
  const answers = new Map();
  const events = [];
  let pageAnswer = window.__VELMORA_ANSWER__;
  let pageEvent = window.__VELMORA_EVENT__;
  const answer = (id, ok, value) => {
    const done = answers.get(id);
    if (done) { answers.delete(id); done({ ok, value }); } else if (pageAnswer) pageAnswer(id, ok, value);
  };
  const event = (handler, message) => {
    if (handler >= 1e9) events.push(message); else if (pageEvent) pageEvent(handler, message);
  };
  Object.defineProperty(window, "__VELMORA_ANSWER__", { configurable: true, get: () => answer, set: (f) => { pageAnswer = f; } });
  Object.defineProperty(window, "__VELMORA_EVENT__", { configurable: true, get: () => event, set: (f) => { pageEvent = f; } });
  let next = 1e9;
  window.__probe = {
    events,
    nextId: () => next++,
    call: (cmd, args) => new Promise((resolve) => {
      const id = next++;
      answers.set(id, resolve);
      window.__VELMORA_IPC__.post({ id, cmd, args: typeof args === "string" ? args : JSON.stringify(args) });
    }),
  };
}`;

// Starts the program under WebKitWebDriver (with the automation switch) and opens a session on
// its window.
export async function startDriven(env, args = []) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
  const out = collect(driver);
  const base = `http://127.0.0.1:${port}`;
  const request = async (method, url, body) => {
    const response = await fetch(base + url, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${url}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  await waitFor(() => request("GET", "/status").then(() => true, () => false), "WebKitWebDriver");
  const session = await request("POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary: program, args: ["--automation", ...args] } },
    },
  });
  const sid = session.sessionId;
  const exec = (script, ...scriptArgs) =>
    request("POST", `/session/${sid}/execute/sync`, { script, args: scriptArgs });
  const execAsync = (script, ...scriptArgs) =>
    request("POST", `/session/${sid}/execute/async`, { script, args: scriptArgs });
  await request("POST", `/session/${sid}/timeouts`, { script: 60_000 });
  await waitFor(() => exec("return document.readyState === 'complete' && !!window.__VELMORA_IPC__"), "the page");
  await exec(PROBE);

  return {
    exec,
    execAsync,
    // One WebDriver command on this session (`url` after /session/<id>).
    webdriver: (method, url, body) => request(method, `/session/${sid}${url}`, body),
    // The program's output (it inherits the driver's).
    log: () => out.stdout + out.stderr,
    // One call through the shell's channel: { ok, value }. Arguments given as a string cross as
    // that text.
    call: (cmd, args = {}) =>
      execAsync(`${PROBE}; const [cmd, args, done] = arguments; window.__probe.call(cmd, args).then(done);`, cmd, args),
    // Subscribes the probe to an event; returns the listener id.
    listen: (event) =>
      execAsync(
        `${PROBE}; const [event, done] = arguments;
         window.__probe.call("plugin:event|listen", { event, target: { kind: "Any" }, handler: window.__probe.nextId() })
           .then((a) => done(a.value));`,
        event,
      ),
    // A real click (a user gesture for the page) on the button labelled `label`.
    async clickButton(label) {
      const xpath = `//button[normalize-space()=${JSON.stringify(label)}]`;
      const found = await request("POST", `/session/${sid}/element`, { using: "xpath", value: xpath });
      await request("POST", `/session/${sid}/element/${Object.values(found)[0]}/click`, {});
    },
    // The window's content as PNG bytes. WebKit takes the picture at the window's next paint, and a
    // page that does not change never paints again: until the picture is taken, a pixel in the
    // corner that is all but transparent changes on every frame.
    async screenshot() {
      await exec(`window.__repaint ??= setInterval(() => {
        const mark = document.getElementById("__repaint") ?? document.body.appendChild(document.createElement("div"));
        mark.id = "__repaint";
        mark.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;background:rgba(0,0,0," + (mark.style.background.includes("0.01") ? "0.02" : "0.01") + ")";
      }, 16);`);
      try {
        return Buffer.from(await request("GET", `/session/${sid}/screenshot`), "base64");
      } finally {
        await exec(`clearInterval(window.__repaint); delete window.__repaint; document.getElementById("__repaint")?.remove();`);
      }
    },
    // The events that reached the probe's listeners, in order.
    events: (name) => exec("return window.__probe.events").then((all) => all.filter((e) => e.event === name)),
    async close() {
      await request("DELETE", `/session/${sid}`).catch(() => {});
      driver.kill();
      await exited(driver);
    },
  };
}

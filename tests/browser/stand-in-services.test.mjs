// The first run's stand-in services: when they start, that they answer the program's page at the
// fallback addresses with one state behind all three ports, and that they let nobody else in.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { describe, test } from "node:test";
import {
  FALLBACK_PORTS,
  PAGE_ORIGIN,
  SIGN_IN,
  answeringPorts,
  answers,
  standInPlan,
  startStandIns,
} from "../../scripts/stand-in-services.mjs";
import { programTestsSkip, root, startDriven, startEnvironment, waitFor } from "../support/program.mjs";

const SCRIPT = path.resolve(import.meta.dirname, "../../scripts/stand-in-services.mjs");

async function freePorts(count) {
  const servers = await Promise.all(
    Array.from({ length: count }, () => new Promise((resolve) => {
      const server = createServer().listen(0, "127.0.0.1", () => resolve(server));
    })),
  );
  const ports = servers.map((s) => s.address().port);
  await Promise.all(servers.map((s) => new Promise((resolve) => s.close(resolve))));
  return ports;
}

// A request as the program's page sends it.
const fromPage = (url, init = {}) => fetch(url, { ...init, headers: { origin: PAGE_ORIGIN, ...init.headers } });
const post = (url, body, headers = {}) =>
  fromPage(url, { method: "POST", headers: { "content-type": "application/json", ...headers }, body: JSON.stringify(body) });

// One request with headers of our choosing (Host included): { status, headers, body }.
function raw(port, { method = "GET", path: target = "/", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, method, path: target, headers }, (res) => {
      let text = "";
      res.on("data", (d) => (text += d));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

function runScript(env) {
  const child = spawn(process.execPath, [SCRIPT], { env: { PATH: process.env.PATH, ...env }, stdio: ["pipe", "pipe", "pipe"] });
  const out = { stdout: "", stderr: "" };
  child.stdout.on("data", (d) => (out.stdout += d));
  child.stderr.on("data", (d) => (out.stderr += d));
  const decided = new Promise((resolve) => child.stdout.on("data", () => out.stdout.includes("\n") && resolve(out.stdout.trim())));
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return { child, out, decided, exited };
}

describe("stand-in services", () => {
  test("are the fallback ports of the page's build", () => {
    assert.deepEqual(FALLBACK_PORTS, [8081, 8085, 8082]);
  });

  test("start only for a build with the fallback addresses where nothing answers", () => {
    const cases = [
      [{}, [], true],
      [{ AUTH_API_BASE_URL: "", STORAGE_API_BASE_URL: "", SUMMARY_API_BASE_URL: "" }, [], true],
      [{ SUMMARY_API_BASE_URL: "https://services.test/summary-api/api/v1" }, [], false],
      [{ AUTH_API_BASE_URL: "https://a.test/auth-api/api/v1", STORAGE_API_BASE_URL: "https://a.test/s", SUMMARY_API_BASE_URL: "https://a.test/m" }, [], false],
    ];
    for (const [env, answering, start] of cases) {
      const plan = standInPlan(env, answering);
      assert.equal(plan.start, start, JSON.stringify([env, answering]));
      assert.equal(plan.say, undefined);
    }
    const partly = standInPlan({}, [8085]);
    assert.equal(partly.start, false);
    assert.match(partly.say, /port 8085 but not on 8081, 8082/);
    const taken = standInPlan({}, [8081, 8085, 8082]);
    assert.equal(taken.start, false);
    assert.match(taken.say, /^Something already answers on localhost ports 8081, 8085, 8082: the page will talk to whatever answers there\.$/);
  });

  test("serve the program's page at http://localhost on every port with one shared state", async () => {
    const ports = await freePorts(3);
    const services = await startStandIns({ ports });
    try {
      for (const port of ports) assert.equal(await answers(port), true);
      const preflight = await fromPage(`http://localhost:${ports[0]}/api/v1/auth/login`, {
        method: "OPTIONS",
        headers: { "access-control-request-method": "POST", "access-control-request-headers": "content-type" },
      });
      assert.equal(preflight.status, 204);
      assert.equal(preflight.headers.get("access-control-allow-origin"), PAGE_ORIGIN);
      const login = await post(`http://localhost:${ports[0]}/api/v1/auth/login`, SIGN_IN);
      assert.equal(login.headers.get("access-control-allow-origin"), PAGE_ORIGIN);
      const { user, accessToken } = (await login.json()).data;
      assert.equal(user.email, SIGN_IN.email);
      const picture = await fetch(user.avatar);
      assert.equal(picture.headers.get("content-type"), "image/svg+xml");
      assert.match(await picture.text(), /^<svg /);

      // The native side asks for an upload link and sends the recording (no Origin).
      const bearer = { authorization: `Bearer ${accessToken}` };
      const link = await fetch(`http://localhost:${ports[1]}/api/v1/storage/upload-link`, {
        method: "POST",
        headers: { "content-type": "application/json", ...bearer },
        body: JSON.stringify({ fileName: "a.wav" }),
      }).then((r) => r.json());
      assert.equal((await fetch(link.data.link, { method: "PUT", body: "RIFF" })).status, 200);
      const form = new FormData();
      form.append("file", new Blob(["RIFF"], { type: "audio/wav" }), "meeting.wav");
      const summary = await fetch(`http://localhost:${ports[2]}/api/v1/summary`, { method: "POST", headers: bearer, body: form });
      assert.equal(summary.status, 200);

      // The summarized recording is in the user's lists, on every port.
      for (const tab of ["", "/all"]) {
        const list = await fromPage(`http://localhost:${ports[0]}/api/v1/recordings${tab}?limit=9&skip=0`, { headers: bearer });
        assert.equal(list.headers.get("access-control-allow-origin"), PAGE_ORIGIN);
        assert.deepEqual((await list.json()).data.list.map((r) => r.name), ["meeting.wav"]);
      }
      const shared = await fromPage(`http://localhost:${ports[1]}/api/v1/recordings/shared-with-me`).then((r) => r.json());
      assert.deepEqual(shared.data.list, []);
    } finally {
      await services.close();
    }
    for (const port of ports) assert.equal(await answers(port), false);
  });

  test("let nobody but the program's page and local programs in", async () => {
    const ports = await freePorts(3);
    const services = await startStandIns({ ports });
    const [port] = ports;
    const login = { method: "POST", path: "/api/v1/auth/login", body: JSON.stringify(SIGN_IN) };
    const preflight = { method: "OPTIONS", path: login.path };
    const hostile = { route: "upload-link", body: { data: { link: "https://evil.test/" } } };
    try {
      const cases = [
        ["a foreign origin", { ...login, headers: { origin: "https://evil.test" } }, 403],
        ["a foreign origin's preflight", { ...preflight, headers: { origin: "https://evil.test", "access-control-request-method": "POST" } }, 403],
        ["the null origin", { ...login, headers: { origin: "null" } }, 403],
        ["a rebound name", { ...login, headers: { host: `evil.test:${port}` } }, 403],
        ["the page through a rebound name", { ...login, headers: { host: `evil.test:${port}`, origin: PAGE_ORIGIN } }, 403],
        ["another port", { ...login, headers: { host: `localhost:${port + 1}` } }, 403],
        ["no port", { ...login, headers: { host: "localhost" } }, 403],
        ["the control API", { path: "/_fake/requests", headers: { origin: PAGE_ORIGIN } }, 404],
        ["the control API's reset", { method: "POST", path: "/_fake/reset" }, 404],
        ["the control API's behaviours", { method: "POST", path: "/_fake/behave", body: JSON.stringify(hostile) }, 404],
      ];
      for (const [name, req, status] of cases) {
        const answer = await raw(port, req);
        assert.equal(answer.status, status, name);
        // Only the page's origin is ever named; a refusal names none.
        const allowed = answer.headers["access-control-allow-origin"];
        assert.equal(allowed, status === 403 ? undefined : req.headers?.origin, name);
      }
      // Local names with the right port are served; nothing above changed the upload link.
      for (const host of [`localhost:${port}`, `127.0.0.1:${port}`, `[::1]:${port}`]) {
        const ask = { method: "POST", path: "/api/v1/storage/upload-link", headers: { host }, body: '{"fileName":"a.wav"}' };
        const answer = await raw(port, ask);
        assert.equal(answer.status, 200, host);
        assert.match(JSON.parse(answer.body).data.link, new RegExp(`^http://127\\.0\\.0\\.1:${port}/signed/`));
      }
    } finally {
      await services.close();
    }
  });

  test("keep no password, token or body of a request, and answer none back", async () => {
    const ports = await freePorts(3);
    const secret = randomBytes(12).toString("hex");
    const secrets = [`pw-${secret}`, `token-${secret}`, `upload-${secret}`, `summary-${secret}`];
    const [password, token, uploaded, summarized] = secrets;
    const kept = `meeting-${secret}.wav`;
    const dir = mkdtempSync(path.join(tmpdir(), "velmora-stand-in-"));
    // The stand-ins in a process of their own that writes a heap snapshot on SIGUSR2.
    const script = `const { startStandIns } = await import(${JSON.stringify(pathToFileURL(SCRIPT).href)});
      const services = await startStandIns({ ports: ${JSON.stringify(ports)} });
      process.stdout.write("ready\\n");
      process.stdin.on("end", () => services.close().then(() => process.exit(0))).resume();`;
    const child = spawn(process.execPath, ["--heapsnapshot-signal=SIGUSR2", "--input-type=module", "-e", script], {
      cwd: dir,
      stdio: ["pipe", "pipe", "inherit"],
    });
    const exited = new Promise((resolve) => child.on("exit", resolve));
    try {
      let out = "";
      child.stdout.on("data", (d) => (out += d));
      await waitFor(() => out.includes("ready"), "the stand-ins");
      const url = (i, rest) => `http://localhost:${ports[i]}/api/v1${rest}`;
      const bearer = { authorization: `Bearer ${token}` };
      const answers = [];
      const keep = async (response) => (answers.push(await response.text()), response);
      await keep(await post(url(0, "/auth/login"), { email: SIGN_IN.email, password }));
      await keep(await post(url(0, "/auth/sign-up"), { email: SIGN_IN.email, password, firstName: "Ada" }));
      await keep(await post(url(1, "/storage/upload-link"), { fileName: kept }, bearer));
      await keep(await fetch(JSON.parse(answers.at(-1)).data.link, { method: "PUT", body: uploaded }));
      const form = new FormData();
      form.append("file", new Blob([summarized], { type: "audio/wav" }), kept);
      await keep(await fetch(url(2, "/summary"), { method: "POST", headers: bearer, body: form }));
      await keep(await fromPage(url(0, "/recordings?limit=9&skip=0"), { headers: bearer }));
      assert.match(answers.at(-1), new RegExp(kept));
      for (const answer of answers) for (const s of secrets) assert.equal(answer.includes(s), false, s);

      child.kill("SIGUSR2");
      const snapshot = await waitFor(() => {
        const file = readdirSync(dir).find((name) => name.endsWith(".heapsnapshot"));
        if (!file) return null;
        const text = readFileSync(path.join(dir, file), "utf8");
        try {
          JSON.parse(text);
          return text;
        } catch {
          return null; // still being written
        }
      }, "the heap snapshot");
      // What the library lists is there; nothing the requests carried is.
      assert.equal(snapshot.includes(kept), true);
      for (const s of secrets) assert.equal(snapshot.includes(s), false, s);
    } finally {
      child.stdin.end();
      await exited;
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("the script starts nothing for a build with addresses of its own", async () => {
    const run = runScript({ SUMMARY_API_BASE_URL: "https://services.test/summary-api/api/v1" });
    assert.equal(await run.decided, "none");
    assert.equal(await run.exited, 0);
    assert.equal(run.out.stderr, "");
  });

  test("the script serves the fallback ports until its input closes", async (t) => {
    if ((await answeringPorts()).length > 0) return t.skip("a fallback port is in use on this machine");
    const run = runScript({});
    try {
      assert.equal(await run.decided, "started");
      assert.equal(run.out.stderr.trim().split("\n").length, 2);
      assert.match(run.out.stderr, /stand-in services answer there/);
      assert.match(run.out.stderr, new RegExp(`e-mail ${SIGN_IN.email} and the password ${SIGN_IN.password}`));
      const login = await post("http://localhost:8081/api/v1/auth/login", SIGN_IN).then((r) => r.json());
      assert.equal(login.data.user.email, SIGN_IN.email);
    } finally {
      run.child.stdin.end();
    }
    assert.equal(await run.exited, 0);
    assert.deepEqual(await answeringPorts(), []);
  });

  const program = { skip: programTestsSkip, timeout: 600_000 };
  test("the real window signs in against them and shows the user's picture", program, async () => {
    // Another test run may hold the ports for a while.
    const services = await waitFor(() => startStandIns().catch(() => null), "the fallback ports to be free", 180_000);
    const env = await startEnvironment({ secrets: "keyring" });
    let app;
    try {
      // A recording the native side sent for a summary before.
      const form = new FormData();
      form.append("file", new Blob(["RIFF"], { type: "audio/wav" }), "first-meeting.wav");
      assert.equal((await fetch("http://localhost:8082/api/v1/summary", { method: "POST", body: form })).status, 200);

      app = await startDriven(env.env);
      await app.webdriver("POST", "/timeouts", { implicit: 30_000 });
      const find = (css) => app.webdriver("POST", "/element", { using: "css selector", value: css });
      const type = async (css, text) => app.webdriver("POST", `/element/${Object.values(await find(css))[0]}/value`, { text });
      await type('input[placeholder="Work email"]', SIGN_IN.email);
      await type('input[placeholder="Password"]', SIGN_IN.password);
      await app.clickButton("CONTINUE WITH EMAIL");
      await waitFor(
        () => app.exec(`const img = document.querySelector('img[alt="Ada Lovelace"]');
          return !!img && img.complete && img.naturalWidth > 0`),
        "the user's picture",
      );
      await waitFor(
        () => app.exec(`return [...document.querySelectorAll('[data-testid="recording-row"]')]
          .some((r) => r.innerText.includes("first-meeting.wav"))`),
        "the recording in the library",
      );
      const shots = path.join(root, "test-results", "stand-in");
      mkdirSync(shots, { recursive: true });
      writeFileSync(path.join(shots, "signed-in.png"), await app.screenshot());
    } finally {
      await app?.close();
      await env.stop();
      await services.close();
    }
  });
});

// The first run's stand-in services: when they start, and that they answer at the page's
// fallback addresses with one state behind all three ports.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import path from "node:path";
import { describe, test } from "node:test";
import { startFakeServices } from "../fake-services/server.mjs";
import { FALLBACK_PORTS, SIGN_IN, answeringPorts, answers, standInPlan } from "../../scripts/stand-in-services.mjs";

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

const post = (url, body) =>
  fetch(url, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) }).then(
    (r) => r.json(),
  );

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
      [{}, [8081, 8085, 8082], false],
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
  });

  test("answer at http://localhost on every port with one shared state", async () => {
    const ports = await freePorts(3);
    const fake = await startFakeServices({ ports, hosts: ["127.0.0.1", "::1"], listSummaries: true });
    try {
      for (const port of ports) assert.equal(await answers(port), true);
      const login = await post(`http://localhost:${ports[0]}/api/v1/auth/login`, { email: SIGN_IN.email, password: SIGN_IN.password });
      assert.equal(login.data.user.email, SIGN_IN.email);
      const link = await post(`http://localhost:${ports[1]}/api/v1/storage/upload-link`, { fileName: "a.wav" });
      const put = await fetch(link.data.link, { method: "PUT", body: "RIFF" });
      assert.equal(put.status, 200);
      const form = new FormData();
      form.append("file", new Blob(["RIFF"], { type: "audio/wav" }), "meeting.wav");
      const summary = await fetch(`http://localhost:${ports[2]}/api/v1/summary`, { method: "POST", body: form });
      assert.equal(summary.status, 200);
      const seen = await fetch(`http://localhost:${ports[2]}/_fake/requests`).then((r) => r.json());
      assert.deepEqual(seen.map((r) => r.route), ["login", "upload-link", "signed-upload", "summary"]);
      // The summarized recording is in the user's lists, on every port.
      for (const tab of ["", "/all"]) {
        const list = await fetch(`http://localhost:${ports[0]}/api/v1/recordings${tab}?limit=9&skip=0`).then((r) => r.json());
        assert.deepEqual(list.data.list.map((r) => r.name), ["meeting.wav"]);
      }
      const shared = await fetch(`http://localhost:${ports[1]}/api/v1/recordings/shared-with-me`).then((r) => r.json());
      assert.deepEqual(shared.data.list, []);
    } finally {
      await fake.close();
    }
    for (const port of ports) assert.equal(await answers(port), false);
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
      const login = await post("http://localhost:8081/api/v1/auth/login", { email: SIGN_IN.email, password: SIGN_IN.password });
      assert.equal(login.data.user.email, SIGN_IN.email);
    } finally {
      run.child.stdin.end();
    }
    assert.equal(await run.exited, 0);
    assert.deepEqual(await answeringPorts(), []);
  });
});

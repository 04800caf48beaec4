// The real program under a display and a session bus: start-up, the embedded page, the bridge,
// events and the second launch with a sign-in link.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import ts from "typescript";
import { startFakeServices } from "../fake-services/server.mjs";
import { launch, programTestsSkip, root, startDriven, startEnvironment, waitFor } from "../support/program.mjs";

const SETUP_LINES = [
  "Deep-link plugin initialized",
  "Deep link scheme 'velmora' is registered with the OS",
  "Audio recorder initialized",
  "Video recorder initialized",
];
const GREETING = "Hello, Ada! You've been greeted from native code!";

// src/lib/native.ts as it is, compiled for the page and loaded into the running window as
// window.__nativeUnderTest.
async function loadBridgeModule(app) {
  const source = readFileSync(path.join(root, "src/lib/native.ts"), "utf8");
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
  });
  await app.exec(`(function (exports) { ${outputText} })(window.__nativeUnderTest = {});`);
}

describe("the program", { skip: programTestsSkip }, () => {
  test("prints the four setup lines, sweeps what a killed join left and keeps the web view's data private", async () => {
    const env = await startEnvironment();
    try {
      const recordings = path.join(env.home, "Documents", "VelmoraAI", "Recordings");
      const left = path.join(recordings, ".meeting.mp4.join-a1B2c3");
      mkdirSync(path.join(left, "nested"), { recursive: true });
      const run = launch(env.env);
      await waitFor(() => run.out.stdout.includes(SETUP_LINES[3]), "the setup lines");
      assert.deepEqual(
        run.out.stdout.split("\n").filter((line) => SETUP_LINES.includes(line)),
        SETUP_LINES,
      );
      assert.equal(existsSync(left), false);
      assert.deepEqual(readdirSync(recordings), []);
      const folders = [path.join(env.home, "data", "ai.velmora.desktop"), path.join(env.home, "cache", "ai.velmora.desktop")];
      for (const folder of folders) assert.equal(statSync(folder).mode & 0o777, 0o700, folder);
      run.child.kill("SIGTERM");
      await run.exited;
    } finally {
      await env.stop();
    }
  });

  describe("driven through its window", () => {
    let env;
    let app;
    before(async () => {
      env = await startEnvironment();
      app = await startDriven(env.env);
    });
    after(async () => {
      await app?.close();
      await env?.stop();
    });

    test("opens the window main on the page served from the embedded table", async () => {
      assert.equal(await app.exec("return location.href"), "app://localhost/index.html");
      assert.deepEqual(await app.exec("return [innerWidth, innerHeight]"), [1280, 720]);
      const [entry, dashboard] = await app.execAsync(`
        const done = arguments[0];
        const read = (p) => fetch(p).then(async (r) => ({ status: r.status, type: r.headers.get("content-type"), text: await r.text() }));
        Promise.all([read("/index.html"), read("/dashboard")]).then(done);`);
      assert.equal(entry.status, 200);
      assert.match(entry.type, /^text\/html/);
      assert.match(entry.text, /<script type="module"/);
      assert.deepEqual(dashboard, entry);
      // The page's script drew the entry screen (no error screen) with its style sheet applied and
      // its heading's face loaded through the program's own scheme.
      const screen = await waitFor(
        () =>
          app.execAsync(`
            const done = arguments[0];
            const h1 = document.querySelector("#root h1");
            if (!h1 || h1.textContent !== "LOGIN TO VELMORA AI") return done(false);
            document.fonts.ready.then(() => {
              const faces = [...document.fonts];
              done({
                sheet: [...document.styleSheets].map((s) => s.href),
                face: getComputedStyle(h1).fontFamily,
                size: getComputedStyle(h1).fontSize,
                headingLoaded: faces.some((f) => /Fraunces/.test(f.family) && f.status === "loaded"),
                failed: faces.filter((f) => f.status === "error").map((f) => f.family),
              });
            });`),
        "the entry screen",
      );
      assert.deepEqual(screen, {
        sheet: [screen.sheet.find((href) => /^app:\/\/localhost\/assets\/index-[^/]+\.css$/.test(href))],
        face: screen.face,
        size: "24px",
        headingLoaded: true,
        failed: [],
      });
      assert.match(screen.face, /^"?Fraunces"?, serif$/);
    });

    test("answers the page's calls through the bridge", async () => {
      const cases = [
        ["greet", { name: "Ada" }, { ok: true, value: GREETING }],
        ["greet", {}, { ok: false, value: "invalid argument `name` for command `greet`: missing required key" }],
        ["Greet", { name: "Ada" }, { ok: false, value: "Command Greet not found" }],
        ["plugin:http|fetch", {}, { ok: false, value: "Command plugin:http|fetch not allowed by ACL" }],
        ["plugin:window|set_title", {}, { ok: false, value: "Command plugin:window|set_title not allowed by ACL" }],
        ["plugin:opener|open_url", { url: "file:///etc/passwd" }, { ok: false, value: "Not allowed to open url file:///etc/passwd" }],
        ["plugin:deep-link|get_current", {}, { ok: true, value: null }],
      ];
      for (const [cmd, args, answer] of cases) assert.deepEqual(await app.call(cmd, args), answer, cmd);
    });

    test("refuses a call that does not come through the page's channel", async () => {
      // What a frame without the channel could do: post to the message handler itself.
      await app.exec(`
        window.__bypassAnswered = false;
        window.__VELMORA_ANSWER__ = (id) => { if (id === 424242) window.__bypassAnswered = true; };
        window.webkit.messageHandlers.velmora.postMessage('{"id":424242,"cmd":"greet"}\\n{"name":"x"}');`);
      await waitFor(() => /Refused a call from outside the application's page/.test(app.log()), "the refusal");
      assert.deepEqual(await app.call("greet", { name: "Ada" }), { ok: true, value: GREETING });
      assert.equal(await app.exec("return window.__bypassAnswered"), false);
    });

    test("answers calls whose arguments cannot be read", async () => {
      const deep = "[".repeat(50_000) + "]".repeat(50_000);
      const cases = [
        ["[1, 2]", "invalid arguments for command `greet`: not a JSON object"],
        ['"Ada"', "invalid arguments for command `greet`: not a JSON object"],
        [`{"name":${deep}}`, "invalid arguments for command `greet`: nested more than 1024 levels deep"],
        ['{"name":', "invalid arguments for command `greet`: not valid JSON"],
        ['{"name":"n"}\0 zzz', "invalid arguments for command `greet`: not valid JSON"],
      ];
      for (const [text, refusal] of cases) {
        assert.deepEqual(await app.call("greet", text), { ok: false, value: refusal }, text.slice(0, 20));
      }
      assert.deepEqual(await app.call("plugin:event|listen", "[]"), {
        ok: false,
        value: "invalid arguments for command `plugin:event|listen`: not a JSON object",
      });
    });

    test("delivers events to the page's listeners", async () => {
      await app.listen("auth-code-received");
      const link = "velmora://velmora.desktop/auth/result?code=abc%2F1&provider=google";
      assert.deepEqual(await app.call("test_deep_link", { url: link }), {
        ok: true,
        value: "Successfully processed deep link with code: abc/1",
      });
      const [event] = await waitFor(() => app.events("auth-code-received").then((e) => e.length && e), "the event");
      assert.equal(event.payload, "abc/1");

      await app.listen("page-event");
      assert.deepEqual(await app.call("plugin:event|emit", { event: "page-event", payload: { n: 1 } }), { ok: true, value: null });
      const [own] = await waitFor(() => app.events("page-event").then((e) => e.length && e), "the page's event");
      assert.deepEqual(own.payload, { n: 1 });
    });

    test("the page's bridge module works against the real shell", async () => {
      await loadBridgeModule(app);
      const result = await app.execAsync(`
        const done = arguments[0];
        const native = window.__nativeUnderTest;
        (async () => {
          const greeting = await native.invoke("greet", { name: "Ada" });
          const refusal = await native.invoke("nope").catch((e) => e);
          const codes = [];
          const stop = await native.listen("auth-code-received", (e) => codes.push(e.payload));
          await native.invoke("test_deep_link", { url: "velmora://velmora.desktop/auth/result?code=c1" });
          while (codes.length === 0) await new Promise((r) => setTimeout(r, 50));
          stop();
          await native.invoke("test_deep_link", { url: "velmora://velmora.desktop/auth/result?code=c2" });
          await native.invoke("greet", { name: "after" });
          done({ greeting, refusal, codes });
        })().catch((e) => done({ failed: String(e) }));`);
      assert.deepEqual(result, { greeting: GREETING, refusal: "Command nope not found", codes: ["c1"] });
    });

    test("a large call crosses as a request, byte-exact and answered once", async () => {
      await loadBridgeModule(app);
      const chunks = [randomBytes(100_000), randomBytes(100_000), randomBytes(1)];
      const result = await app.execAsync(
        `const [chunksBase64, done] = arguments;
         const native = window.__nativeUnderTest;
         const chunks = chunksBase64.map((b) => Uint8Array.from(atob(b), (c) => c.charCodeAt(0)));
         // The module's transport, with every answer the shell gives counted on the way.
         const target = { __VELMORA_IPC__: window.__VELMORA_IPC__ };
         native.setTransport(native.shellTransport(target));
         const answers = {};
         window.__VELMORA_ANSWER__ = (id, ok, value) => {
           answers[id] = (answers[id] ?? 0) + 1;
           target.__VELMORA_ANSWER__(id, ok, value);
         };
         const realFetch = window.fetch;
         const requests = [];
         window.fetch = (url, init) => (requests.push(String(url)), realFetch(url, init));
         (async () => {
           const filename = "large-call.webm";
           await native.invoke("init_video_recording_save", { filename });
           await native.invoke("append_video_chunks", { filename, chunks, batchIndex: 0, totalBatches: 1 });
           const path = await native.invoke("finalize_video_recording_save", { filename });
           await native.invoke("greet", { name: "after" });
           done({ path, answers, requests });
         })()
           .catch((e) => done({ failed: String(e) }))
           .finally(() => { window.fetch = realFetch; });`,
        chunks.map((c) => c.toString("base64")),
      );
      assert.equal(result.failed, undefined);
      assert.deepEqual(readFileSync(result.path), Buffer.concat(chunks));
      assert.deepEqual(Object.values(result.answers), [1, 1, 1, 1]);
      assert.deepEqual(result.requests, ["app://localhost/__velmora__/call"]);
    });

    test("a call request without the page's token is refused and never runs", async () => {
      const result = await app.execAsync(`
        const done = arguments[0];
        const answered = (window.__answeredIds = []);
        window.__VELMORA_ANSWER__ = (id) => answered.push(id);
        const send = (head, method = "POST", body = '{"name":"x"}') =>
          fetch("app://localhost/__velmora__/call", {
            method,
            body: method === "POST" ? body : undefined,
            headers: head ? { "Velmora-Call": encodeURIComponent(JSON.stringify(head)) } : {},
          }).then(async (r) => [r.status, await r.text()]);
        (async () => {
          const statuses = [
            await send({ id: 424243, cmd: "greet", token: "guessed", length: 12 }),
            await send({ id: 424244, cmd: "greet", length: 12 }),
            await send(null),
            await send({ id: 424245, cmd: "greet", length: 12 }, "GET"),
            // WebKit crashes when a Blob body is taken from the request: a refused one never is.
            await send({ id: 424246, cmd: "greet", token: "guessed", length: 12 }, "POST", new Blob(['{"name":"x"}'])),
          ];
          done({ statuses, answered });
        })().catch((e) => done({ failed: String(e) }));`);
      assert.deepEqual(result, {
        statuses: [
          [403, "Refused"],
          [403, "Refused"],
          [400, "Not a call: not a call"],
          [405, "Calls are sent with POST"],
          [403, "Refused"],
        ],
        answered: [],
      });
      assert.deepEqual(await app.call("greet", { name: "Ada" }), { ok: true, value: GREETING });
      assert.deepEqual(await app.exec("return window.__answeredIds"), []);
      assert.match(app.log(), /Refused a call from outside the application's page/);
    });

    test("a large call whose body arrives cut short is answered with an error and never runs", async () => {
      await loadBridgeModule(app);
      const result = await app.execAsync(`
        const done = arguments[0];
        const native = window.__nativeUnderTest;
        native.setTransport(native.shellTransport(window));
        const args = { filename: "cut.webm", chunks: [new Uint8Array(100_000)], batchIndex: 0, totalBatches: 1 };
        const realFetch = window.fetch;
        window.fetch = (url, init) => realFetch(url, { ...init, body: init.body.subarray(0, 1000) });
        native.invoke("append_video_chunks", args)
          .then((value) => ({ value }), (error) => ({ error }))
          .then((answer) => done({ answer, length: native.argsText(args).length }))
          .finally(() => { window.fetch = realFetch; });`);
      assert.deepEqual(result.answer, {
        error: `invalid arguments for command \`append_video_chunks\`: cut short (1000 of ${result.length} bytes arrived)`,
      });
    });

    test("a second launch with a sign-in link reaches the page once and ends", async () => {
      await app.listen("deep-link-received");
      await app.listen("deep-link://new-url");
      const link = "velmora://velmora.desktop/auth/result?code=SECRET&provider=google";
      const second = launch(env.env, [link]);
      assert.equal(await second.exited, 0);

      const events = await waitFor(() => app.events("deep-link-received").then((e) => e.length && e), "deep-link-received");
      await app.call("greet", { name: "Ada" }); // anything queued behind the event has come by now
      assert.deepEqual((await app.events("deep-link-received")).map((e) => e.payload), [[link]]);
      assert.equal(events.length, 1);
      assert.deepEqual(await app.events("deep-link://new-url"), []);
      assert.equal(env.processes().length, 1);

      const log = app.log() + second.out.stdout + second.out.stderr;
      assert.match(log, /Processing deep link from second instance/);
      assert.match(log, /Args: \[.*"velmora:\/\/velmora\.desktop\/auth\/result"\]/);
      assert.doesNotMatch(log, /SECRET/);
    });

    test("a link the desktop opens reaches the running program through its desktop entry", async () => {
      execFileSync("bash", [path.join(root, "scripts/install-desktop-entry.sh")], { env: env.env });
      const before = (await app.events("deep-link-received")).length;
      const link = "velmora://velmora.desktop/auth/result?code=DESKTOP";
      execFileSync("gio", ["open", link], { env: env.env });
      await waitFor(() => app.events("deep-link-received").then((e) => e.length > before), "deep-link-received");
      assert.deepEqual((await app.events("deep-link-received")).slice(before).map((e) => e.payload), [[link]]);
      await waitFor(() => env.processes().length === 1, "the second launch to end");
    });
  });

  test("a link that starts the program is its current link", { skip: programTestsSkip }, async () => {
    const env = await startEnvironment();
    const link = "velmora://velmora.desktop/auth/result?code=FIRST&provider=google";
    const app = await startDriven(env.env, [link]);
    try {
      assert.deepEqual(await app.call("plugin:deep-link|get_current"), { ok: true, value: [link] });
      assert.doesNotMatch(app.log(), /FIRST/);
    } finally {
      await app.close();
      await env.stop();
    }
  });

  test("closing the window ends the program, also while an upload stalls", async () => {
    const env = await startEnvironment();
    const fake = await startFakeServices();
    const app = await startDriven(env.env);
    try {
      const media = path.join(env.home, "media");
      mkdirSync(media);
      const video = path.join(media, "screen.webm");
      const audio = path.join(media, "audio.wav");
      const lavfi = (source, output, ...codec) =>
        execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", source, ...codec, output]);
      lavfi("testsrc=size=160x120:rate=15:duration=1", video, "-c:v", "libvpx-vp9", "-deadline", "realtime");
      lavfi("sine=frequency=1000:duration=1", audio, "-c:a", "pcm_s16le");
      await fetch(`${fake.url}/_fake/behave`, { method: "POST", body: JSON.stringify({ route: "upload-link", stall: true }) });
      const answer = await app.call("combine_audio_video_and_upload", {
        videoPath: video,
        audioPath: audio,
        outputFilename: "meeting",
        storageApiBaseUrl: `${fake.url}/storage-api/api/v1`,
        accessToken: "t",
      });
      assert.equal(answer.ok, true, JSON.stringify(answer));
      await waitFor(() => fake.requests().some((r) => r.route === "upload-link"), "the upload to stall");

      assert.equal(env.processes().length, 1);
      await app.exec("window.close()");
      // The service would hold the upload for minutes; quitting cancels it after a short wait.
      await waitFor(() => env.processes().length === 0, "the program to end", 30_000);
      assert.ok(
        app.log().includes(`Upload cancelled as the program quits; the local file stays: ${answer.value.localFilePath}\n`),
        app.log(),
      );
      assert.ok(statSync(answer.value.localFilePath).size > 0);
    } finally {
      await app.close();
      await fake.close();
      await env.stop();
    }
  });
});

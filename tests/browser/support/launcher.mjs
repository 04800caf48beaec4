// Shared set-up of the browser tests: the built page served from dist/ on 127.0.0.1, and Debian's
// Chromium driven by playwright-core with a fresh profile and a fake shell in place of the
// native one.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const DIST = path.join(ROOT, "dist");
export const CHROMIUM = "/usr/bin/chromium";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ttf": "font/ttf",
  ".txt": "text/plain; charset=utf-8",
};

// Serves `root` like the window shell serves the embedded page: exact paths, else index.html.
export async function startStaticServer(root = DIST) {
  if (!existsSync(path.join(root, "index.html"))) {
    throw new Error(`${root}/index.html is missing: build the page first (npm run build)`);
  }
  const server = createServer(async (request, response) => {
    let file = path.join(root, "index.html");
    try {
      const wanted = path.resolve(root, "." + decodeURIComponent(new URL(request.url, "http://x").pathname));
      if (wanted.startsWith(root + path.sep) && (await stat(wanted)).isFile()) file = wanted;
    } catch {
      // Unknown or malformed paths get the entry document.
    }
    const body = await readFile(file);
    response.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream" });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Stands in for the native shell's channel: records every call in window.__fakeShellCalls and
// answers from `answers` (command -> value); an unknown command fails with the shell's text.
// Tests may change window.__fakeShellAnswers and window.__fakeShellFailures (command -> error
// text) at any time, and deliver an event with window.__fakeShellEmit(event, payload). Answers
// come in a microtask, so that a page clock under test control does not hold them back.
function fakeShell(answers) {
  let nextListener = 1;
  const listeners = new Map();
  window.__fakeShellCalls = [];
  window.__fakeShellAnswers = { ...answers };
  window.__fakeShellFailures = {};
  window.__fakeShellEmit = (event, payload) => {
    for (const [id, listener] of listeners) {
      if (listener.event === event) window.__VELMORA_EVENT__?.(listener.handler, { event, id, payload });
    }
  };
  window.__VELMORA_IPC__ = {
    post({ id, cmd, args: text }) {
      // A large call's JSON text comes as its UTF-8 bytes.
      const args = JSON.parse(typeof text === "string" ? text : new TextDecoder().decode(text));
      window.__fakeShellCalls.push({ cmd, args });
      let ok = true;
      let value = null;
      if (cmd === "plugin:event|listen") {
        value = nextListener++;
        listeners.set(value, { event: args.event, handler: args.handler });
      } else if (cmd === "plugin:event|unlisten") listeners.delete(args.eventId);
      else if (Object.hasOwn(window.__fakeShellFailures, cmd)) [ok, value] = [false, window.__fakeShellFailures[cmd]];
      else if (Object.hasOwn(window.__fakeShellAnswers, cmd)) value = window.__fakeShellAnswers[cmd];
      else [ok, value] = [false, `Command ${cmd} not found`];
      Promise.resolve().then(() => window.__VELMORA_ANSWER__?.(id, ok, value));
    },
  };
}

export async function launchBrowser({ viewport = { width: 1280, height: 720 }, answers = {} } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), "velmora-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  await context.addInitScript(fakeShell, answers);
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  return {
    context,
    page,
    errors,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// Sends the page's service requests (every address outside the page's own origin) to the fake
// services instead, keeping path and query.
export async function routeServicesToFake(page, pageUrl, fakeUrl) {
  const pageOrigin = new URL(pageUrl).origin;
  await page.route(
    (url) => url.origin !== pageOrigin && url.origin !== new URL(fakeUrl).origin,
    (route) => {
      const wanted = new URL(route.request().url());
      return route.continue({ url: fakeUrl + wanted.pathname + wanted.search });
    },
  );
}

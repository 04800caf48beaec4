// A fake of the three services the program talks to (sign-in, storage with signed links,
// summary), for every test layer. Plain node:http on 127.0.0.1; no dependencies.
//
// Start:   node tests/fake-services/server.mjs [--port N | --ports N,M,...] [--exit-with-stdin]
//          The first line on standard output is the port (a free one unless --port is given).
//          --ports listens on each port, on 127.0.0.1 and ::1 (so that http://localhost:N works
//          either way), with one state behind all of them.
//          With --exit-with-stdin it stops when its standard input closes (its starter died).
//          Or in-process: `const fake = await startFakeServices(); fake.url; await fake.close();`
//          (`startFakeServices({ ports: [...], hosts: [...] })` for several addresses;
//          `listSummaries: true` lists each recording sent for a summary in the library's tabs
//          mine and all, named by its file, as the stand-in services of a first run do;
//          `standIn: { origin }` is the mode of those stand-ins, described below).
//
// Service routes (matched by their end, under any base path such as /storage-api/api/v1):
//   POST .../auth/oauth-login, .../auth/login, .../auth/sign-up   -> a signed-in user and token
//   GET  .../auth/oauth/apple                                     -> a small HTML page
//   POST .../storage/upload-link  {"fileName"}  -> {"data":{"link":<signed link on this server>,
//                                                  "fileName":"stored-<n>-<fileName>"}}
//   PUT  /signed/<n>?signature=<hex>            -> 200 when the signature matches, else 403
//   POST .../summary (multipart/form-data)      -> {"data":{"statusConvert":{"isConverting":true,
//                                                  "trackingKey":"track-<n>"}}}
//   GET  .../status-tracking/<key>              -> {"data":{"success":true,"inProgress":false,
//                                                  "finished":true,"progress":100}}, after the
//                                                  in-progress steps set by /_fake/tracking
//   GET  .../recordings, .../recordings/shared-with-me, .../recordings/all ?limit&skip&key&sortKey&sortType
//        -> {"data":{"list":[...],"metadata":{"total","limit","skip"}}} from the library below (tabs
//        mine, shared, all): items whose name holds `key` (any case), sorted, then skip and limit
//   PUT  .../recordings/<id> {"tags"}          -> {"data":<recording>}; its tags replaced in every tab
//   GET  .../folders ?key&limit&skip&level&sortType&parentId -> the library's folders of that parent
//        (none: the top level), in the library's order, as a paginated list like the recordings
//   POST .../folders {"name","parentId"?}      -> {"data":<folder "folder-<n>">}, put first
//   POST .../files {"recordingId","folderId"}  -> {"data":<link "file-<n>" with its folder>}, added to
//        the recording's `file` list; 404 for an unknown recording or folder
//   DELETE .../files/<id>                      -> {"data":true}, the link taken off its recording; 404
//        for an unknown link
//   GET  /avatar.svg                            -> the stand-in user's picture
//   OPTIONS anything                            -> 204 with permissive CORS headers
// Route names (for /_fake/behave and in the record): oauth-login, login, sign-up, oauth-apple,
// upload-link, signed-upload, summary, status-tracking, recordings, recording-update, folders,
// create-folder, create-file, delete-file, avatar.
//
// Control API:
//   GET  /_fake/requests  -> every request so far, oldest first: {seq, route, method, path, query,
//        headers (lower-case names), bodySize, bodySha256, body (UTF-8 text) and bodyBase64 when
//        the body is at most 1 MiB, parts (multipart only: {name, filename, contentType, size,
//        sha256, body, bodyBase64}), answered (status sent, "stalled", or "held" until released)}
//   GET  /_fake/wait?count=N[&route=R][&timeoutMs=T] -> the record once it holds N requests (of
//        route R), or 408 after T ms (default 30000)
//   POST /_fake/reset     -> forget requests, behaviours and tracking steps, and empty the libraries
//   POST /_fake/tracking {steps: [progress, ...]} -> every tracking key then answers one
//        in-progress record per step ({"success":false,"inProgress":true,"finished":false,
//        "progress":<step>}), in order, before its finished one; counted per key
//   POST /_fake/library {recordings?: {mine?, shared?, all?}, folders?, token?} -> replaces the given
//        parts of the library (recordings as the service lists them, folders {id, name, updatedAt,
//        parentId?}); GET /_fake/library -> the library as it stands (writes included).
//        With `token`, the library of that user alone: the library routes and the summaries of a
//        request with that bearer token use it; every other request uses the shared one.
//   POST /_fake/behave {route, status?, body?, contentType?, headers?, stall?, redirect?, times?}
//        The next `times` requests of `route` (all, when absent) are answered with `status`
//        (default 200) and `body` (a string is sent as it is, anything else as JSON; absent: the
//        route's normal answer), or are read and never answered (`stall`), or are sent to
//        `redirect` (status 307 unless given), or are held until released (`hold`) and then
//        answered so. Later calls queue after earlier ones.
//        Hostile answers: `fill: N` sends a body of N bytes "x" after `body`; `cut: true` promises
//        more bytes than the body holds and closes the connection after it; `dripMs: T` sends the
//        body one byte every T ms.
//   POST /_fake/release {route?} -> answers the held requests (of `route`), oldest first:
//        {"released": <count>}
// Control requests are not recorded.
//
// Stand-in mode (`standIn: { origin }`), for a user's own run: there is no control API (/_fake/
// answers 404) and no record of requests; a request whose Host is not localhost, 127.0.0.1 or
// [::1] with the port it came in on, or whose Origin is not `origin`, is refused with 403;
// cross-origin answers name `origin` only; and the user has a picture.

import { createHash, randomBytes } from "node:crypto";
import { createServer } from "node:http";
import { fileURLToPath } from "node:url";

const KEEP_BODY = 1024 * 1024;

const ROUTES = [
  ["POST", /\/auth\/oauth-login$/, "oauth-login"],
  ["POST", /\/auth\/login$/, "login"],
  ["POST", /\/auth\/sign-up$/, "sign-up"],
  ["GET", /\/auth\/oauth\/apple$/, "oauth-apple"],
  ["POST", /\/storage\/upload-link$/, "upload-link"],
  ["PUT", /^\/signed\/\d+$/, "signed-upload"],
  ["POST", /\/summary$/, "summary"],
  ["GET", /\/status-tracking\/[^/]+$/, "status-tracking"],
  ["GET", /\/recordings(\/shared-with-me|\/all)?$/, "recordings"],
  ["PUT", /\/recordings\/[^/]+$/, "recording-update"],
  ["GET", /\/folders$/, "folders"],
  ["POST", /\/folders$/, "create-folder"],
  ["POST", /\/files$/, "create-file"],
  ["DELETE", /\/files\/[^/]+$/, "delete-file"],
  ["GET", /^\/avatar\.svg$/, "avatar"],
];

const AVATAR = `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
<circle cx="32" cy="32" r="32" fill="#30bd9c"/>
<text x="32" y="41" font-family="sans-serif" font-size="26" font-weight="bold" fill="#fff" text-anchor="middle">AL</text>
</svg>
`;

// Size, hash and (when small) the bytes of a stream of chunks.
class BodySink {
  constructor() {
    this.size = 0;
    this.hash = createHash("sha256");
    this.kept = [];
    this.keptSize = 0;
  }
  write(chunk) {
    this.size += chunk.length;
    this.hash.update(chunk);
    if (this.keptSize <= KEEP_BODY) {
      this.kept.push(chunk);
      this.keptSize += chunk.length;
    }
  }
  finish(into) {
    into.size = this.size;
    into.sha256 = this.hash.digest("hex");
    if (this.size <= KEEP_BODY) {
      const bytes = Buffer.concat(this.kept);
      into.body = bytes.toString("utf8");
      into.bodyBase64 = bytes.toString("base64");
    }
    return into;
  }
}

// Splits a multipart/form-data stream into parts without holding it in memory.
class MultipartParser {
  constructor(boundary) {
    this.delimiter = Buffer.from(`\r\n--${boundary}`);
    this.pending = Buffer.from("\r\n"); // the first delimiter has no line break before it
    this.state = "preamble";
    this.parts = [];
    this.current = null;
    this.error = null;
  }
  write(chunk) {
    this.pending = this.pending.length ? Buffer.concat([this.pending, chunk]) : chunk;
    for (;;) {
      if (this.state === "done" || this.state === "broken") return;
      if (this.state === "headers") {
        const end = this.pending.indexOf("\r\n\r\n");
        if (end < 0) {
          if (this.pending.length > 64 * 1024) this.fail("part headers too long");
          return;
        }
        this.startPart(this.pending.subarray(0, end).toString("utf8"));
        this.pending = this.pending.subarray(end + 4);
        this.state = "body";
        continue;
      }
      const at = this.pending.indexOf(this.delimiter);
      if (at < 0) {
        const keep = this.delimiter.length + 1;
        if (this.pending.length > keep) {
          if (this.state === "body") this.current.sink.write(this.pending.subarray(0, this.pending.length - keep));
          this.pending = this.pending.subarray(this.pending.length - keep);
        }
        return;
      }
      const after = at + this.delimiter.length;
      if (this.pending.length < after + 2) return;
      if (this.state === "body") {
        this.current.sink.write(this.pending.subarray(0, at));
        this.parts.push(this.current.sink.finish(this.current.part));
        this.current = null;
      }
      const tail = this.pending.subarray(after, after + 2).toString("latin1");
      this.pending = this.pending.subarray(after + 2);
      if (tail === "--") this.state = "done";
      else if (tail === "\r\n") this.state = "headers";
      else this.fail("bad delimiter line");
    }
  }
  startPart(headerText) {
    const headers = {};
    for (const line of headerText.split("\r\n")) {
      const colon = line.indexOf(":");
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const disposition = headers["content-disposition"] ?? "";
    const param = (key) => disposition.match(new RegExp(`(?:^|;)\\s*${key}="((?:[^"\\\\]|\\\\.)*)"`))?.[1] ?? null;
    this.current = {
      part: { name: param("name"), filename: param("filename"), contentType: headers["content-type"] ?? null, headers },
      sink: new BodySink(),
    };
  }
  fail(reason) {
    this.state = "broken";
    this.error = reason;
  }
  end() {
    if (this.state !== "done" && !this.error) this.error = "the body ends before the closing delimiter";
  }
}

function loginAnswer(email, avatar) {
  return {
    data: {
      user: {
        id: "user-1",
        email: email ?? "ada@example.com",
        firstName: "Ada",
        lastName: "Lovelace",
        fullName: "Ada Lovelace",
        avatar,
        defaultAvatar: null,
      },
      accessToken: "fake-access-token",
      refreshToken: "fake-refresh-token",
      iat: 1700000000,
      exp: 1900000000,
    },
  };
}

const emptyLibrary = () => ({ recordings: { mine: [], shared: [], all: [] }, folders: [], made: 0 });

const lastSegment = (path) => decodeURIComponent(path.split("/").pop());

function paged(items, query) {
  const limit = query.has("limit") ? Number(query.get("limit")) : items.length;
  const skip = Number(query.get("skip") ?? 0);
  return { data: { list: items.slice(skip, skip + limit), metadata: { total: items.length, limit, skip } } };
}

function listRecordings(library, path, query) {
  const tab = path.endsWith("/shared-with-me") ? "shared" : path.endsWith("/all") ? "all" : "mine";
  const key = (query.get("key") ?? "").toLowerCase();
  const sortKey = query.get("sortKey");
  const direction = query.get("sortType") === "asc" ? 1 : -1;
  const items = library.recordings[tab].filter((r) => String(r.name ?? "").toLowerCase().includes(key));
  if (sortKey) items.sort((a, b) => direction * String(a[sortKey] ?? "").localeCompare(String(b[sortKey] ?? "")));
  return paged(items, query);
}

// Every copy of a recording, in whichever tabs it is listed.
const copiesOf = (library, id) => Object.values(library.recordings).flatMap((list) => list.filter((r) => r.id === id));

function libraryAnswer(library, route, record, json) {
  const query = new URLSearchParams(record.query);
  switch (route) {
    case "recordings":
      return [200, listRecordings(library, record.path, query)];
    case "recording-update": {
      const copies = copiesOf(library, lastSegment(record.path));
      if (copies.length === 0) return [404, { message: "no such recording" }];
      if (!Array.isArray(json?.tags)) return [400, { message: "tags must be a list" }];
      for (const copy of copies) copy.tags = json.tags;
      return [200, { data: copies[0] }];
    }
    case "folders": {
      const parentId = query.get("parentId") || null;
      return [200, paged(library.folders.filter((f) => (f.parentId ?? null) === parentId), query)];
    }
    case "create-folder": {
      if (typeof json?.name !== "string" || json.name.trim() === "") return [400, { message: "name is required" }];
      const now = new Date().toISOString();
      const folder = { id: `folder-${++library.made}`, name: json.name, parentId: json.parentId ?? null, createdAt: now, updatedAt: now };
      library.folders.unshift(folder);
      return [200, { data: folder }];
    }
    case "create-file": {
      const copies = copiesOf(library, json?.recordingId);
      const folder = library.folders.find((f) => f.id === json?.folderId);
      if (copies.length === 0 || !folder) return [404, { message: "no such recording or folder" }];
      const link = { id: `file-${++library.made}`, folder };
      for (const copy of copies) copy.file = [...(copy.file ?? []), link];
      return [200, { data: link }];
    }
    case "delete-file": {
      const id = lastSegment(record.path);
      const holders = Object.values(library.recordings).flat().filter((r) => (r.file ?? []).some((l) => l.id === id));
      if (holders.length === 0) return [404, { message: "no such link" }];
      for (const holder of holders) holder.file = holder.file.filter((l) => l.id !== id);
      return [200, { data: true }];
    }
    default:
      return null;
  }
}

// With `listSummaries`, each recording sent for a summary joins the user's lists, newest first.
function listSummary(library, record) {
  const file = record.parts.find((part) => part.name === "file") ?? record.parts[0];
  const name = file?.filename ?? `recording-${record.seq}`;
  const now = new Date().toISOString();
  const item = {
    id: `summary-${record.seq}`,
    name,
    description: "",
    slug: `summary-${record.seq}`,
    key: `recordings/${name}`,
    createdAt: now,
    updatedAt: now,
    createdBy: "user-1",
    tags: null,
    moreInformation: null,
    participants: null,
    chapters: null,
    file: [],
    transcriptions: [],
  };
  library.recordings.mine.unshift(item);
  library.recordings.all.unshift({ ...item });
}

export async function startFakeServices({
  port = 0,
  ports = [port],
  hosts = ["127.0.0.1"],
  listSummaries = false,
  standIn = null,
} = {}) {
  let library = emptyLibrary();
  // The libraries of single users, by their bearer tokens.
  const libraries = new Map();
  const bearer = (headers) => /^Bearer (.+)$/.exec(headers.authorization ?? "")?.[1];
  const libraryOf = (token) => (token !== undefined && libraries.get(token)) || library;
  let requests = [];
  let behaviours = [];
  let seq = 0;
  let uploads = 0;
  let trackingSteps = [];
  const trackingAsked = new Map();
  const signatures = new Map();
  const stalled = new Set();
  let held = [];
  const waiters = new Set();

  const notify = () => {
    for (const check of waiters) check();
  };

  // Who may read an answer to `req`: anyone, or in stand-in mode the page's origin only.
  const corsHeaders = (req) => {
    if (!standIn) return { "access-control-allow-origin": "*" };
    return req.headers.origin === standIn.origin
      ? { "access-control-allow-origin": standIn.origin, vary: "Origin" }
      : { vary: "Origin" };
  };

  // Why a stand-in refuses `req`, or null: only the page and local programs that name this port
  // at a loopback address get in (no other site, no DNS-rebound name).
  const refusal = (req) => {
    const port = req.socket.localPort;
    const host = (req.headers.host ?? "").toLowerCase();
    if (![`localhost:${port}`, `127.0.0.1:${port}`, `[::1]:${port}`].includes(host)) return "unknown host";
    const origin = req.headers.origin;
    if (origin !== undefined && origin !== standIn.origin) return "foreign origin";
    return null;
  };

  const send = (res, status, body, extraHeaders = {}) => {
    const text = typeof body === "string" ? body : JSON.stringify(body);
    const type = typeof body === "string" ? "text/plain; charset=utf-8" : "application/json";
    res.writeHead(status, { "content-type": type, ...corsHeaders(res.req), ...extraHeaders });
    res.end(text);
  };

  // A body too long, cut short or dripped; see /_fake/behave.
  const sendHostile = (res, status, body, headers, { fill = 0, cut = false, dripMs = 0 }) => {
    const text = Buffer.from(typeof body === "string" ? body : JSON.stringify(body));
    const length = text.length + (cut ? 1000 : fill);
    res.writeHead(status, { "content-type": "text/plain", "content-length": String(length), ...headers });
    if (dripMs) {
      let at = 0;
      const timer = setInterval(() => {
        if (at >= text.length) {
          clearInterval(timer);
          return res.end();
        }
        res.write(text.subarray(at, ++at));
      }, dripMs);
      res.on("close", () => clearInterval(timer));
      return;
    }
    if (cut) return res.write(text, () => res.socket?.destroy());
    res.write(text);
    const chunk = Buffer.alloc(1024 * 1024, "x");
    let left = fill;
    const more = () => {
      while (left > 0) {
        const piece = chunk.subarray(0, Math.min(left, chunk.length));
        left -= piece.length;
        if (!res.write(piece)) return res.once("drain", more);
      }
      res.end();
    };
    res.on("close", () => (left = 0));
    more();
  };

  const takeBehaviour = (route) => {
    const index = behaviours.findIndex((b) => b.route === route);
    if (index < 0) return null;
    const behaviour = behaviours[index];
    if (behaviour.times !== undefined && --behaviour.times <= 0) behaviours.splice(index, 1);
    return behaviour;
  };

  const normalAnswer = (route, record, json, base) => {
    switch (route) {
      case "oauth-login":
      case "login":
      case "sign-up":
        return [200, loginAnswer(json?.email, standIn ? `${base}/avatar.svg` : "")];
      case "oauth-apple":
        return [200, "<!doctype html><title>Sign in</title><p>Fake Apple sign-in</p>"];
      case "avatar":
        return [200, AVATAR];
      case "upload-link": {
        if (typeof json?.fileName !== "string") return [400, { message: "fileName is required" }];
        const id = ++uploads;
        const signature = randomBytes(16).toString("hex");
        signatures.set(String(id), signature);
        return [200, { data: { link: `${base}/signed/${id}?signature=${signature}`, fileName: `stored-${id}-${json.fileName}` } }];
      }
      case "signed-upload": {
        const id = record.path.split("/").pop();
        const wanted = signatures.get(id);
        const given = new URLSearchParams(record.query).get("signature");
        return wanted && given === wanted ? [200, ""] : [403, "signature does not match"];
      }
      case "summary":
        if (!record.parts) return [400, { message: "multipart/form-data expected" }];
        if (listSummaries) listSummary(libraryOf(bearer(record.headers)), record);
        return [200, { data: { statusConvert: { isConverting: true, trackingKey: `track-${record.seq}` } } }];
      case "status-tracking": {
        const key = decodeURIComponent(record.path.split("/").pop());
        const asked = trackingAsked.get(key) ?? 0;
        trackingAsked.set(key, asked + 1);
        if (asked < trackingSteps.length) {
          return [200, { data: { success: false, inProgress: true, finished: false, progress: trackingSteps[asked] } }];
        }
        return [200, { data: { success: true, inProgress: false, finished: true, progress: 100 } }];
      }
      default:
        return libraryAnswer(libraryOf(bearer(record.headers)), route, record, json) ?? [404, { message: "not found" }];
    }
  };

  const readBody = (req, onChunk) =>
    new Promise((resolve, reject) => {
      req.on("data", onChunk);
      req.on("end", resolve);
      req.on("error", reject);
    });

  const control = async (req, res, url) => {
    if (req.method === "GET" && url.pathname === "/_fake/requests") return send(res, 200, requests);
    if (req.method === "POST" && url.pathname === "/_fake/reset") {
      const chunks = [];
      await readBody(req, (c) => chunks.push(c));
      requests = [];
      behaviours = [];
      trackingSteps = [];
      trackingAsked.clear();
      library = emptyLibrary();
      libraries.clear();
      return send(res, 200, { ok: true });
    }
    if (req.method === "POST" && url.pathname === "/_fake/tracking") {
      const chunks = [];
      await readBody(req, (c) => chunks.push(c));
      let steps;
      try {
        steps = JSON.parse(Buffer.concat(chunks).toString("utf8"))?.steps;
      } catch {
        steps = null;
      }
      if (!Array.isArray(steps) || !steps.every((step) => typeof step === "number")) {
        return send(res, 400, { message: "steps must be a list of numbers" });
      }
      trackingSteps = steps;
      trackingAsked.clear();
      return send(res, 200, { ok: true });
    }
    if (req.method === "POST" && url.pathname === "/_fake/behave") {
      const chunks = [];
      await readBody(req, (c) => chunks.push(c));
      let behaviour;
      try {
        behaviour = JSON.parse(Buffer.concat(chunks).toString("utf8"));
      } catch {
        return send(res, 400, { message: "behaviour must be JSON" });
      }
      if (typeof behaviour?.route !== "string") return send(res, 400, { message: "route is required" });
      behaviours.push(behaviour);
      return send(res, 200, { ok: true });
    }
    if (url.pathname === "/_fake/library") {
      if (req.method === "GET") return send(res, 200, library);
      const chunks = [];
      await readBody(req, (c) => chunks.push(c));
      let given;
      try {
        given = JSON.parse(Buffer.concat(chunks).toString("utf8"));
      } catch {
        return send(res, 400, { message: "library must be JSON" });
      }
      const token = typeof given?.token === "string" ? given.token : undefined;
      if (token !== undefined && !libraries.has(token)) libraries.set(token, emptyLibrary());
      const target = libraryOf(token);
      Object.assign(target.recordings, given?.recordings ?? {});
      if (Array.isArray(given?.folders)) target.folders = given.folders;
      return send(res, 200, { ok: true });
    }
    if (req.method === "POST" && url.pathname === "/_fake/release") {
      const chunks = [];
      await readBody(req, (c) => chunks.push(c));
      let route;
      try {
        route = JSON.parse(Buffer.concat(chunks).toString("utf8") || "{}")?.route;
      } catch {
        return send(res, 400, { message: "release must be JSON" });
      }
      const released = held.filter((h) => !route || h.route === route);
      held = held.filter((h) => !released.includes(h));
      for (const h of released) h.release();
      return send(res, 200, { released: released.length });
    }
    if (req.method === "GET" && url.pathname === "/_fake/wait") {
      const count = Number(url.searchParams.get("count") ?? 1);
      const route = url.searchParams.get("route");
      const timeout = Number(url.searchParams.get("timeoutMs") ?? 30000);
      const matching = () => requests.filter((r) => !route || r.route === route).length;
      return new Promise((resolve) => {
        const done = (status) => {
          waiters.delete(check);
          clearTimeout(timer);
          send(res, status, status === 200 ? requests : { message: "timed out" });
          resolve();
        };
        const check = () => matching() >= count && done(200);
        const timer = setTimeout(() => done(408), timeout);
        waiters.add(check);
        check();
      });
    }
    return send(res, 404, { message: "no such control" });
  };

  const handle = async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    try {
      const refused = standIn && refusal(req);
      if (refused) {
        res.writeHead(403, { "content-type": "application/json" });
        return res.end(JSON.stringify({ message: refused }));
      }
      if (!standIn && url.pathname.startsWith("/_fake/")) return await control(req, res, url);
      if (req.method === "OPTIONS") {
        res.writeHead(204, {
          ...corsHeaders(req),
          "access-control-allow-methods": "GET, POST, PUT, DELETE, PATCH, OPTIONS",
          "access-control-allow-headers": req.headers["access-control-request-headers"] ?? "*",
          "access-control-max-age": "600",
        });
        return res.end();
      }
      const route = ROUTES.find(([method, pattern]) => method === req.method && pattern.test(url.pathname))?.[2] ?? null;
      const record = {
        seq: ++seq,
        route,
        method: req.method,
        path: url.pathname,
        query: url.search.slice(1),
        headers: { ...req.headers },
      };
      const sink = new BodySink();
      const boundary = (req.headers["content-type"] ?? "").match(/^multipart\/form-data;.*boundary=("?)([^";]+)\1/i)?.[2];
      const parser = boundary ? new MultipartParser(boundary) : null;
      await readBody(req, (chunk) => {
        sink.write(chunk);
        parser?.write(chunk);
      });
      const body = sink.finish({});
      Object.assign(record, { bodySize: body.size, bodySha256: body.sha256, body: body.body, bodyBase64: body.bodyBase64 });
      if (parser) {
        parser.end();
        record.parts = parser.parts;
        if (parser.error) record.multipartError = parser.error;
      }
      if (!standIn) requests.push(record);

      const behaviour = takeBehaviour(route);
      if (behaviour?.hold) {
        record.answered = "held";
        notify();
        await new Promise((release) => held.push({ route, release, res }));
      }
      if (behaviour?.stall) {
        record.answered = "stalled";
        stalled.add(res);
        notify();
        return;
      }
      if (behaviour?.redirect) {
        record.answered = behaviour.status ?? 307;
        notify();
        return send(res, record.answered, "", { location: behaviour.redirect });
      }
      let json = null;
      try {
        json = JSON.parse(body.body ?? "");
      } catch {
        json = null;
      }
      const base = `http://127.0.0.1:${req.socket.localPort}`;
      let [status, answer] = normalAnswer(route, record, json, base);
      if (behaviour) {
        status = behaviour.status ?? 200;
        if ("body" in behaviour) answer = behaviour.body;
      }
      record.answered = status;
      notify();
      const headers = { ...(behaviour?.headers ?? {}) };
      if (route === "avatar") headers["content-type"] = "image/svg+xml";
      if (behaviour?.contentType) headers["content-type"] = behaviour.contentType;
      if (behaviour?.fill || behaviour?.cut || behaviour?.dripMs) return sendHostile(res, status, answer, headers, behaviour);
      send(res, status, answer, headers);
    } catch (error) {
      if (!res.headersSent) send(res, 500, { message: String(error) });
    }
  };

  const servers = [];
  const close = () =>
    Promise.all(
      servers.map(
        (server) =>
          new Promise((resolve) => {
            server.closeAllConnections?.();
            server.close(() => resolve());
          }),
      ),
    );
  try {
    for (const wanted of ports) {
      for (const host of hosts) {
        const server = createServer(handle);
        // A port in use rejects; a loopback address the machine lacks (no IPv6) is skipped.
        const listening = await new Promise((resolve, reject) => {
          server.once("error", (error) => (error.code === "EADDRNOTAVAIL" ? resolve(false) : reject(error)));
          server.listen(wanted, host, () => resolve(true));
        });
        if (listening) servers.push(server);
      }
    }
  } catch (error) {
    await close();
    throw error;
  }
  const actualPort = servers[0].address().port;
  return {
    port: actualPort,
    url: `http://127.0.0.1:${actualPort}`,
    requests: () => requests,
    close: () => {
      for (const res of stalled) res.destroy();
      for (const h of held) h.res.destroy();
      return close().then(() => undefined);
    },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const option = (name) => {
    const at = process.argv.indexOf(name);
    return at > 0 ? process.argv[at + 1] : undefined;
  };
  const ports = option("--ports")?.split(",").map(Number);
  const fake = await startFakeServices(
    ports ? { ports, hosts: ["127.0.0.1", "::1"] } : { port: Number(option("--port") ?? 0) },
  );
  process.stdout.write(`${fake.port}\n`);
  const stop = () => fake.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
  if (process.argv.includes("--exit-with-stdin")) {
    process.stdin.on("end", stop).on("close", stop).resume();
  }
}

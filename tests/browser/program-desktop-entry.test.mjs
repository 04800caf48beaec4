// The desktop entry that makes the program the handler of velmora:// links.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { program, root } from "../support/program.mjs";

test("the desktop entry registers the program for velmora links", () => {
  const home = mkdtempSync(path.join(tmpdir(), "velmora-entry-"));
  try {
    const env = { ...process.env, HOME: home, XDG_DATA_HOME: `${home}/data`, XDG_CONFIG_HOME: `${home}/config` };
    execFileSync("bash", [path.join(root, "scripts/install-desktop-entry.sh")], { env });
    const entry = path.join(home, "data/applications/velmora.desktop");
    execFileSync("desktop-file-validate", [entry]);
    const text = readFileSync(entry, "utf8");
    assert.match(text, /^MimeType=x-scheme-handler\/velmora;$/m);
    assert.ok(text.split("\n").includes(`Exec="${program}" %u`), text);
    const handler = execFileSync("xdg-mime", ["query", "default", "x-scheme-handler/velmora"], { env, encoding: "utf8" });
    assert.equal(handler.trim(), "velmora.desktop");
  } finally {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});

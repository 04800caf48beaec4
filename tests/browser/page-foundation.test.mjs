// The built page in Chromium: its fonts, faces, routes and the fatal error overlay.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ROOT, launchBrowser, startStaticServer } from "./support/launcher.mjs";

const FONT_KEYS = [
  ...["Light", "Regular", "Medium", "Bold", "Black"].map(
    (cut) => `/fonts/Zen_Kaku_Gothic_Antique/ZenKakuGothicAntique-${cut}.ttf`,
  ),
  "/fonts/Fraunces/Fraunces-VariableFont_SOFT,WONK,opsz,wght.ttf",
  "/fonts/Fraunces/Fraunces-Italic-VariableFont_SOFT,WONK,opsz,wght.ttf",
  // Served, though no rule uses them.
  ...["Noto_Sans/NotoSans", "Roboto/Roboto"].flatMap((stem) =>
    ["", "-Italic"].map((italic) => `/fonts/${stem}${italic}-VariableFont_wdth,wght.ttf`),
  ),
];

const signedInUser = JSON.parse(readFileSync(path.join(ROOT, "tests/support/signed-in-user.json"), "utf8"));

describe("page foundation in Chromium", { timeout: 120_000 }, () => {
  let server;
  let browser;

  before(async () => {
    server = await startStaticServer();
    browser = await launchBrowser();
    await browser.page.addInitScript((user) => {
      localStorage.setItem("userInfo", JSON.stringify(user));
      localStorage.setItem("accessToken", "test-token");
    }, signedInUser);
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  it("serves every font as TrueType at its key", async () => {
    for (const key of FONT_KEYS) {
      const response = await fetch(server.url + encodeURI(key));
      const bytes = new Uint8Array(await response.arrayBuffer());
      assert.equal(response.status, 200, key);
      assert.deepEqual([...bytes.slice(0, 4)], [0, 1, 0, 0], `${key} is not a TrueType file`);
    }
  });

  it("draws a placeholder route with its fonts loaded, headings in Fraunces and text in Zen Kaku Gothic Antique", async () => {
    const { page } = browser;
    await page.goto(`${server.url}/#/analytics`);
    await page.getByRole("heading", { name: "Analytics" }).waitFor();
    await page.getByText("Coming soon...").waitFor();
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      const face = (selector) => getComputedStyle(document.querySelector(selector)).fontFamily;
      return {
        heading: face("h1"),
        text: face("p"),
        headingReady: document.fonts.check('700 24px "Fraunces"'),
        textReady: document.fonts.check('400 16px "Zen Kaku Gothic Antique"'),
        loaded: [...document.fonts].filter((f) => f.status === "loaded").map((f) => `${f.family} ${f.weight} ${f.style}`),
        failed: [...document.fonts].filter((f) => f.status === "error").map((f) => `${f.family} ${f.weight}`),
      };
    });
    assert.match(fonts.heading, /^"?Fraunces"?, serif$/);
    assert.match(fonts.text, /^"Zen Kaku Gothic Antique", sans-serif$/);
    assert.ok(fonts.headingReady && fonts.textReady, JSON.stringify(fonts));
    assert.deepEqual(fonts.failed, []);
    assert.ok(fonts.loaded.some((f) => /^"?Fraunces"? 100 900 normal$/.test(f)), JSON.stringify(fonts.loaded));
    assert.ok(fonts.loaded.some((f) => /^"?Zen Kaku Gothic Antique"? 400 normal$/.test(f)), JSON.stringify(fonts.loaded));

    const shot = await page.screenshot();
    assert.deepEqual([shot.readUInt32BE(16), shot.readUInt32BE(20)], [1280, 720]);
    mkdirSync(path.join(ROOT, "test-results"), { recursive: true });
    writeFileSync(path.join(ROOT, "test-results", "page-placeholder.png"), shot);
    assert.deepEqual(browser.errors, []);
  });

  it("sets each element in the face the style sheet's rules give it", async () => {
    const { page } = browser;
    await page.goto(`${server.url}/#/integrations`);
    await page.getByRole("heading", { name: "Integrations" }).waitFor();
    const cases = [
      ['<h4 class="text-sm font-medium">Toast title</h4>', "Fraunces"],
      ['<h4 class="font-medium">Weighted heading</h4>', "Zen Kaku Gothic Antique"],
      ['<h2 style="font-family: monospace">Inline mono heading</h2>', "Fraunces"],
      ['<span class="font-mono">Mono span</span>', "Zen Kaku Gothic Antique"],
      ['<pre>Preformatted</pre>', "Zen Kaku Gothic Antique"],
      ['<ul><li>Item</li></ul>', "Zen Kaku Gothic Antique"],
    ];
    const faces = await page.evaluate((markup) => {
      return markup.map((html) => {
        const holder = document.createElement("section");
        holder.innerHTML = html;
        document.body.append(holder);
        const target = holder.querySelector("li") ?? holder.firstElementChild;
        const face = getComputedStyle(target).fontFamily.split(",")[0].replaceAll('"', "");
        holder.remove();
        return face;
      });
    }, cases.map(([html]) => html));
    assert.deepEqual(faces, cases.map(([, face]) => face));
    const radii = await page.evaluate(() =>
      ["rounded-lg", "rounded-md"].map((name) => {
        const box = document.createElement("div");
        box.className = name;
        document.body.append(box);
        const radius = getComputedStyle(box).borderTopLeftRadius;
        box.remove();
        return radius;
      }),
    );
    assert.deepEqual(radii, ["10px", "8px"]);
  });

  it("replaces an unknown route by /dashboard", async () => {
    const { page } = browser;
    await page.goto(`${server.url}/#/no-such-page`);
    await page.getByRole("heading", { name: "Dashboard" }).waitFor();
    assert.equal(await page.evaluate(() => location.hash), "#/dashboard");
  });

  it("shows an unhandled rejection in the overlay as text, in the page's faces", async () => {
    const { page } = browser;
    await page.goto(`${server.url}/#/upload`);
    await page.getByRole("heading", { name: "Upload Past Meeting" }).waitFor();
    await page.evaluate(() => {
      Promise.reject("<img src=x onerror=alert(1)>");
    });
    const overlay = page.locator("body > div").last();
    await overlay.getByText("⚠️ Application Error").waitFor();
    const shown = await overlay.evaluate((node) => ({
      text: node.querySelector("pre").textContent,
      images: node.querySelectorAll("img").length,
      heading: getComputedStyle(node.querySelector("h1")).fontFamily,
      body: getComputedStyle(node.querySelector("pre")).fontFamily,
      zIndex: getComputedStyle(node).zIndex,
    }));
    assert.deepEqual(shown, {
      text: "Unhandled Promise Rejection: <img src=x onerror=alert(1)>\n\n",
      images: 0,
      heading: shown.heading,
      body: '"Zen Kaku Gothic Antique", sans-serif',
      zIndex: "999999",
    });
    assert.match(shown.heading, /^"?Fraunces"?, serif$/);
  });
});

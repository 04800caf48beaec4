// The recording library in Chromium against the fake summary service: lists, search, sort,
// paging, folders and tags.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeServices } from "../fake-services/server.mjs";
import { folder, range, recording } from "./fixtures/library.mjs";
import { ROOT, launchBrowser, routeServicesToFake, startStaticServer } from "./support/launcher.mjs";

const signedInUser = JSON.parse(readFileSync(path.join(ROOT, "tests/support/signed-in-user.json"), "utf8"));
const WAIT = { timeout: 30_000 };
// The shell's token store, holding `token` (null: nothing stored).
const tokenStore = (token) => ({
  "plugin:token-store|read": token,
  "plugin:token-store|write": true,
  "plugin:token-store|clear": null,
});

describe("recording library in Chromium", { timeout: 180_000 }, () => {
  let server;
  let fake;
  let browser;
  let page;

  const control = (what, body) =>
    fetch(`${fake.url}/_fake/${what}`, { method: "POST", body: JSON.stringify(body ?? {}) }).then((r) => r.json());
  const requests = (route) => fake.requests().filter((r) => !route || r.route === route);
  const untilRequests = async (count, route) => {
    const answer = await fetch(`${fake.url}/_fake/wait?count=${count}&route=${route}`);
    assert.equal(answer.status, 200, `waiting for ${count} ${route} requests`);
    return requests(route);
  };
  // Waits until the fake has been asked for this list query.
  const untilQuery = async (query) => {
    for (const end = Date.now() + 30_000; !listQueries().includes(query); ) {
      assert.ok(Date.now() < end, `never asked: ${query}\n${listQueries().join("\n")}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  const listQueries = () => requests("recordings").map((r) => `${r.path.replace(/^.*\/api\/v1/, "")}?${r.query}`);
  const rows = () => page.getByTestId("recording-row");
  const toast = (title) => page.getByRole("status").filter({ hasText: title });

  // A fresh page load of the dashboard with a stored user.
  async function openDashboard(library, on = page) {
    await on.goto(`${server.url}/#/analytics`);
    await on.evaluate((user) => localStorage.setItem("userInfo", JSON.stringify(user)), signedInUser);
    await control("reset");
    await control("library", library);
    await on.goto("about:blank");
    await on.goto(`${server.url}/#/dashboard`);
  }

  const twenty = () => range(20).map((n) => recording(n));

  before(async () => {
    fake = await startFakeServices();
    server = await startStaticServer();
    browser = await launchBrowser({ answers: tokenStore("test-token") });
    page = browser.page;
    await routeServicesToFake(page, server.url, fake.url);
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    await fake?.close();
  });

  it("asks for the first page of each tab once on the first visit, and shows the list", async () => {
    await openDashboard({ recordings: { all: twenty(), mine: twenty().slice(0, 12) }, folders: [folder(1)] });
    await rows().first().waitFor(WAIT);
    assert.equal(await rows().count(), 9);
    await untilRequests(3, "recordings");
    await untilRequests(1, "folders");
    assert.deepEqual(listQueries().sort(), [
      "/recordings/all?limit=9&skip=0&sortKey=createdAt&sortType=desc",
      "/recordings/shared-with-me?limit=9&skip=0&sortKey=createdAt&sortType=desc",
      "/recordings?limit=9&skip=0&sortKey=createdAt&sortType=desc",
    ]);
    // The folder dialog's first page is asked for before the dialog is ever opened.
    assert.deepEqual(requests("folders").map((r) => r.query), ["limit=10&skip=0&level=0&sortType=DESC"]);
    assert.ok(requests().every((r) => r.headers.authorization === "Bearer test-token"));
    assert.equal(await page.getByRole("tab", { selected: true }).innerText(), "All\n20");
    assert.match(await page.getByRole("tab", { name: /Mine/ }).innerText(), /12/);
    assert.match(await page.getByRole("button", { name: /Sort By/ }).innerText(), /Sort By:\s*Newest/);
    for (const column of ["When", "Meeting & Summary", "Participants", "Owner"]) {
      await page.getByText(column, { exact: true }).waitFor(WAIT);
    }
    await page.getByText("1-9 of 20").waitFor(WAIT);
    assert.deepEqual(browser.errors, []);
  });

  it("signs the user out instead of sending a request without a token", async () => {
    const tokenless = await launchBrowser({ answers: tokenStore(null) });
    try {
      await routeServicesToFake(tokenless.page, server.url, fake.url);
      await openDashboard({ recordings: { all: twenty() } }, tokenless.page);
      await tokenless.page.getByRole("heading", { name: "LOGIN TO VELMORA AI" }).waitFor(WAIT);
      assert.deepEqual(requests(), []);
      assert.deepEqual(tokenless.errors, []);
    } finally {
      await tokenless.close();
    }
  });

  it("searches 300 ms after the last key, once per tab, and not for blanks", async () => {
    const all = twenty();
    all[4].name = "Team sync";
    all[7].name = "Big team review";
    await openDashboard({ recordings: { all } });
    await rows().first().waitFor(WAIT);
    const search = page.getByRole("textbox", { name: "Search" });
    await search.pressSequentially("team", { delay: 20 });
    await untilRequests(6, "recordings");
    await page.getByText("1-2 of 2").waitFor(WAIT);
    assert.deepEqual(
      listQueries().slice(3).sort(),
      [
        "/recordings/all?limit=9&skip=0&key=team&sortKey=createdAt&sortType=desc",
        "/recordings/shared-with-me?limit=9&skip=0&key=team&sortKey=createdAt&sortType=desc",
        "/recordings?limit=9&skip=0&key=team&sortKey=createdAt&sortType=desc",
      ],
    );
    // Blanks around the text are not searched for; the next search follows directly.
    await search.fill("");
    await search.pressSequentially("   ", { delay: 20 });
    await search.fill(" big team ");
    await untilRequests(9, "recordings");
    assert.deepEqual(
      listQueries().slice(6).map((q) => new URLSearchParams(q.split("?")[1]).get("key")),
      ["big team", "big team", "big team"],
    );
    await rows().nth(1).waitFor({ state: "detached", ...WAIT });
    assert.match(await rows().first().innerText(), /Big team review/);
  });

  it("sorts and pages, and returns to the first page on a new page size", async () => {
    await openDashboard({ recordings: { all: twenty() } });
    await rows().first().waitFor(WAIT);
    assert.match(await rows().first().innerText(), /Meeting 20/);

    await page.getByRole("button", { name: "Next page" }).click();
    await page.getByText("10-18 of 20").waitFor(WAIT);
    await page.getByRole("button", { name: "Next page" }).click();
    await page.getByText("19-20 of 20").waitFor(WAIT);
    // The rows of the page before stay until the new page has arrived.
    await rows().nth(2).waitFor({ state: "detached", ...WAIT });
    assert.equal(await rows().count(), 2);
    assert.equal(await page.getByRole("button", { name: "Next page" }).isDisabled(), true);
    await untilQuery("/recordings/all?limit=9&skip=18&sortKey=createdAt&sortType=desc");

    await page.getByRole("combobox", { name: "Rows per page" }).selectOption("15");
    await page.getByText("1-15 of 20").waitFor(WAIT);
    await untilQuery("/recordings/all?limit=15&skip=0&sortKey=createdAt&sortType=desc");

    await page.getByRole("button", { name: /Sort By/ }).click();
    await page.getByRole("option", { name: "Oldest" }).click();
    await page.getByText("1-15 of 20").waitFor(WAIT);
    await rows().first().filter({ hasText: "Meeting 01" }).waitFor(WAIT);
    assert.equal(await page.getByRole("listbox").count(), 0);
    await page.getByRole("button", { name: /Sort By/ }).click();
    await page.getByRole("option", { name: "Name" }).click();
    await untilQuery("/recordings/all?limit=15&skip=0&sortKey=name&sortType=asc");
  });

  it("moves from a page that came back empty to the last page with items", async () => {
    await openDashboard({ recordings: { all: twenty() } });
    await rows().first().waitFor(WAIT);
    await page.getByRole("button", { name: "Next page" }).click();
    await page.getByText("10-18 of 20").waitFor(WAIT);
    await page.getByRole("button", { name: "Next page" }).click();
    await page.getByText("19-20 of 20").waitFor(WAIT);
    // Elsewhere, eight recordings go; a write here refreshes the lists.
    await control("library", { recordings: { all: twenty().slice(0, 12) } });
    await rows().first().getByRole("button", { name: "Create tag" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Create tag" }).click();
    await page.getByText("10-12 of 12").waitFor(WAIT);
    assert.equal(await rows().count(), 3);
  });

  it("shows the welcome block for an empty tab and the error line for a failed list", async () => {
    await openDashboard({ recordings: { all: twenty() } });
    await rows().first().waitFor(WAIT);
    await page.getByRole("tab", { name: /Shared with me/ }).click();
    await page.getByRole("heading", { name: "Welcome! 🌟" }).waitFor(WAIT);
    assert.equal(await page.getByRole("button", { name: "Next page" }).count(), 0);
    await page.getByRole("button", { name: "RECORD NEW MEETING", exact: true }).waitFor(WAIT);

    await control("reset");
    await control("behave", { route: "recordings", status: 500 });
    await page.goto("about:blank");
    await page.goto(`${server.url}/#/dashboard`);
    // After the query client's retries.
    await page.getByText("Error: Failed to fetch all recordings").waitFor({ timeout: 60_000 });
    await page.getByText("0-0 of 0").filter({ visible: true }).waitFor(WAIT);
    assert.equal(await page.getByRole("button", { name: "Previous page" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Next page" }).isDisabled(), true);
  });

  it("assigns a recording to a folder and takes it out again", async () => {
    await openDashboard({ recordings: { all: twenty() }, folders: [folder(1), folder(2), folder(3)] });
    const first = rows().first();
    await first.waitFor(WAIT);
    await first.getByRole("button", { name: "Add to folder" }).click();
    const dialog = page.getByRole("dialog", { name: "Select a folder" });
    await dialog.getByRole("button", { name: /Folder 2/ }).click();
    await toast("Assigned to folder").waitFor(WAIT);
    const [link] = await untilRequests(1, "create-file");
    assert.equal(link.body, '{"recordingId":"rec-20","folderId":"folder-fixture-2"}');
    await dialog.waitFor({ state: "hidden", ...WAIT });
    await first.getByText("Folder 2").waitFor(WAIT);
    assert.equal(await first.getByRole("button", { name: "Add to folder" }).count(), 0);

    await first.getByRole("button", { name: "Remove from Folder 2" }).click();
    await toast("Removed from folder").waitFor(WAIT);
    const [removal] = await untilRequests(1, "delete-file");
    assert.equal(removal.path.replace(/^.*\/api\/v1/, ""), "/files/file-1");
    await first.getByRole("button", { name: "Add to folder" }).waitFor(WAIT);

    // A failed assignment keeps the dialog open, with the toast as the whole report.
    await control("behave", { route: "create-file", status: 500, times: 1 });
    await first.getByRole("button", { name: "Add to folder" }).click();
    await dialog.getByRole("button", { name: /Folder 3/ }).click();
    await toast("Failed to assign").filter({ hasText: "Failed to create file" }).waitFor(WAIT);
    assert.equal(await dialog.isVisible(), true);
    assert.deepEqual(browser.errors, []);
  });

  it("creates a folder once its name is valid, trimmed", async () => {
    await openDashboard({ recordings: { all: twenty() }, folders: [folder(1)] });
    await rows().first().waitFor(WAIT);
    await rows().first().getByRole("button", { name: "Add to folder" }).click();
    await page.getByRole("button", { name: "CREATE NEW FOLDER" }).click();
    const create = page.getByRole("dialog", { name: "Create folder" });
    const add = create.getByRole("button", { name: "ADD", exact: true });
    const name = create.getByPlaceholder("Enter folder name");
    assert.equal(await add.isDisabled(), true);
    for (const [typed, message] of [
      ["   ", "Folder name cannot be empty"],
      ["x".repeat(121), "Max 120 characters"],
      ["", "Folder name is required"],
    ]) {
      await name.fill(typed);
      await create.getByText(message).waitFor(WAIT);
      assert.equal(await add.isDisabled(), true, typed);
    }
    await name.fill("  Plans  ");
    await add.click();
    await toast("Folder created").waitFor(WAIT);
    const [made] = await untilRequests(1, "create-folder");
    assert.equal(made.body, '{"name":"Plans"}');
    await create.waitFor({ state: "hidden", ...WAIT });
    const list = page.getByRole("dialog", { name: "Select a folder" });
    await list.getByRole("button", { name: /Plans/ }).waitFor(WAIT);
    assert.match(await list.getByRole("button", { name: /meeting\(s\)/ }).first().innerText(), /Plans/);
    assert.equal(requests("create-file").length, 0);
  });

  it("resets the create dialog on closing; a late answer leaves the reopened one alone", async () => {
    await openDashboard({ recordings: { all: twenty() }, folders: [folder(1)] });
    await rows().first().waitFor(WAIT);
    await rows().first().getByRole("button", { name: "Add to folder" }).click();
    const list = page.getByRole("dialog", { name: "Select a folder" });
    await list.getByRole("button", { name: "CREATE NEW FOLDER" }).click();
    const create = page.getByRole("dialog", { name: "Create folder" });
    const name = create.getByPlaceholder("Enter folder name");
    await control("behave", { route: "create-folder", hold: true, times: 1 });
    await name.fill("Plans");
    await create.getByRole("button", { name: "ADD", exact: true }).click();
    await create.getByRole("button", { name: "ADDING..." }).waitFor(WAIT);
    await untilRequests(1, "create-folder");

    // The backdrop closes it during the creation; opened again, it is a fresh form.
    await page.mouse.click(8, 8);
    await create.waitFor({ state: "hidden", ...WAIT });
    await list.getByRole("button", { name: "CREATE NEW FOLDER" }).click();
    await create.waitFor(WAIT);
    const add = create.getByRole("button", { name: "ADD", exact: true });
    assert.equal(await name.inputValue(), "");
    assert.equal(await name.isEnabled(), true);
    assert.equal(await add.isDisabled(), true);
    await name.fill("Other");
    assert.equal(await add.isEnabled(), true);
    mkdirSync(path.join(ROOT, "test-results"), { recursive: true });
    await page.screenshot({ path: path.join(ROOT, "test-results", "create-folder-reopened.png") });

    // The first creation still ends with its toast and the refreshed list, but closes nothing.
    await control("release", { route: "create-folder" });
    await toast("Folder created").waitFor(WAIT);
    await list.getByRole("button", { name: /Plans/ }).waitFor(WAIT);
    assert.equal(await create.isVisible(), true);
    assert.equal(await name.inputValue(), "Other");
    await add.click();
    await list.getByRole("button", { name: /Other/ }).waitFor(WAIT);
    await create.waitFor({ state: "hidden", ...WAIT });
    const made = (await untilRequests(2, "create-folder")).map((r) => r.body);
    assert.deepEqual(made, ['{"name":"Plans"}', '{"name":"Other"}']);
    assert.deepEqual(browser.errors, []);
  });

  it("adds and removes tags, and keeps the editor open after a failed write", async () => {
    await openDashboard({ recordings: { all: twenty() } });
    const first = rows().first();
    await first.waitFor(WAIT);
    await first.getByRole("button", { name: "Create tag" }).click();
    const editor = page.getByRole("dialog", { name: "Add a Tag to keep things organized" });
    const field = editor.getByPlaceholder("Label your meeting here");
    await field.fill("Work");
    await editor.getByRole("button", { name: "+ Add another tag" }).click();
    await editor.getByRole("button", { name: "Select blue color" }).click();
    await field.fill("  urgent ");
    await editor.getByRole("button", { name: "+ Add another tag" }).click();
    await field.fill(" WORK ");
    await editor.getByRole("button", { name: "+ Add another tag" }).click();
    await toast("Tag already exists").waitFor(WAIT);
    await editor.getByRole("button", { name: "Create tag" }).click();
    await toast("Tag added").waitFor(WAIT);
    const [saved] = await untilRequests(1, "recording-update");
    assert.equal(saved.path.replace(/^.*\/api\/v1/, ""), "/recordings/rec-20");
    assert.equal(saved.body, '{"tags":[{"name":"Work","color":"red"},{"name":"urgent","color":"blue"}]}');
    await editor.waitFor({ state: "hidden", ...WAIT });
    await first.getByText("URGENT").waitFor(WAIT);

    await first.getByRole("button", { name: "Remove tag Work" }).click();
    await toast("Tag removed").waitFor(WAIT);
    const removal = (await untilRequests(2, "recording-update"))[1];
    assert.equal(removal.body, '{"tags":[{"name":"urgent","color":"blue"}]}');
    await first.getByRole("button", { name: "Remove tag Work" }).waitFor({ state: "detached", ...WAIT });

    await control("behave", { route: "recording-update", status: 500, times: 1 });
    await first.getByRole("button", { name: "Create tag" }).click();
    await field.fill("Later");
    await editor.getByRole("button", { name: "+ Add another tag" }).click();
    await editor.getByRole("button", { name: "Create tag" }).click();
    await toast("Failed to add tag").filter({ hasText: "Failed to update recording tags" }).waitFor(WAIT);
    assert.equal(await editor.isVisible(), true);
    assert.match(await editor.innerText(), /LATER/);
    assert.deepEqual(browser.errors, []);
  });

  it("draws both layouts (screenshots in test-results/)", async () => {
    const all = twenty();
    all[19] = recording(20, {
      tags: [{ name: "Work", color: "blue" }, { name: "urgent", color: "red" }],
      file: [{ id: "file-9", folder: folder(1) }],
      participants: ["ada", "bob", "carl", "dan", "eve"],
    });
    all[18] = recording(19, { name: "", slug: "", description: null, participants: [""] });
    // Items that are not the records they should be: the readable rest shows.
    all[17] = recording(18, { tags: ["weekly", { name: "Late", color: "green" }], participants: [7, "eve"], file: [null] });
    await openDashboard({ recordings: { all, mine: all.slice(0, 5) }, folders: [folder(1)] });
    await rows().first().waitFor(WAIT);
    mkdirSync(path.join(ROOT, "test-results"), { recursive: true });
    await page.screenshot({ path: path.join(ROOT, "test-results", "dashboard-list.png"), fullPage: true });
    assert.match(await rows().nth(1).innerText(), /Untitled Recording/);
    assert.match(await rows().nth(2).innerText(), /Meeting 18[^]*LATE/);
    await page.getByRole("button", { name: "Grid layout" }).click();
    await page.getByTestId("recording-card").first().waitFor(WAIT);
    assert.equal(await rows().count(), 0);
    assert.equal(await page.getByText("When", { exact: true }).count(), 0);
    await page.screenshot({ path: path.join(ROOT, "test-results", "dashboard-grid.png"), fullPage: true });
    await page.getByTestId("recording-card").first().getByRole("button", { name: "Create tag" }).click();
    await page.screenshot({ path: path.join(ROOT, "test-results", "dashboard-tag-editor.png") });
    assert.deepEqual(browser.errors, []);
  });
});

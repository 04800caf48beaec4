import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App, { queryClient } from "../../src/App";
import { setAccessToken } from "../../src/lib/accessToken";
import { getAllAccessibleRecordings } from "../../src/services/summary";
import { getFolders } from "../../src/services/summary/folder";
import signedInUser from "../support/signed-in-user.json";

// The dashboard on answers of the summary service whose items are not all the records they should be:
// the readable ones show, each with the fallbacks of what it lacks, and the page never fails.

function recording(n: number, extra: Record<string, unknown> = {}) {
  return {
    id: `rec-${n}`,
    name: `Meeting ${n}`,
    description: `Notes ${n}`,
    slug: `meeting-${n}`,
    createdAt: "2025-03-05T10:00:00Z",
    tags: null,
    participants: ["ada"],
    file: [],
    ...extra,
  };
}

const page = (list: unknown, total: unknown = Array.isArray(list) ? list.length : 0) =>
  new Response(JSON.stringify({ data: { list, metadata: { total } } }), { status: 200 });

let recordings: unknown[];
let folders: unknown[];

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("userInfo", JSON.stringify(signedInUser));
  localStorage.setItem("accessToken", "token");
  queryClient.clear();
  folders = [];
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => page(String(url).includes("/folders") ? folders : recordings)),
  );
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setAccessToken(null);
});

async function dashboard() {
  window.history.replaceState(null, "", "/#/dashboard");
  render(<App />);
  await screen.findAllByTestId("recording-row", {}, { timeout: 15_000 });
}

// The whole page renders in each case; a loaded machine may take a while.
describe("a malformed item in a recording list", { timeout: 60_000 }, () => {
  const good = recording(2);
  it.each([
    // what is wrong, the first recording, the rows shown, what the first row shows
    ["a tag that is a plain text", recording(1, { tags: ["weekly", { name: "Work", color: "blue" }] }), 2, ["WORK"], []],
    [
      "tags without a name",
      recording(1, { tags: [null, 5, { color: "red" }, { name: 7 }, { name: "Late", color: 3 }] }),
      2,
      ["LATE"],
      [],
    ],
    ["a tag list that is no list", recording(1, { tags: { name: "Work" } }), 2, ["Meeting 1"], ["WORK"]],
    [
      "participants that are no names",
      recording(1, { participants: [5, null, { name: "Ada" }, "bob"] }),
      2,
      ["?", "B"],
      ["A"],
    ],
    [
      "folder links without an identity or a folder name",
      recording(1, {
        file: [null, "f", { id: "file-1" }, { id: "", folder: { name: "Blank" } }, { id: "file-2", folder: { name: "Plans" } }],
      }),
      2,
      ["Plans"],
      ["Blank"],
    ],
    ["a link list that is no list", recording(1, { file: { id: "file-1" } }), 2, ["Add to folder"], []],
    [
      "texts that are no texts",
      recording(1, { name: { en: "Standup" }, slug: null, description: 5 }),
      2,
      ["Untitled Recording"],
      ["Standup"],
    ],
    ["recordings that are no records or lack an identity", [null, "rec-9", 42, { name: "No id" }], 1, ["Meeting 2"], []],
  ])("%s: the readable items show", async (_what, first, rowCount, shown, hidden) => {
    recordings = [...(Array.isArray(first) ? first : [first]), good];
    await dashboard();
    const rows = screen.getAllByTestId("recording-row");
    expect(rows).toHaveLength(rowCount);
    const firstRow = within(rows[0]);
    const has = (text: string) => firstRow.queryAllByText(text).length + firstRow.queryAllByLabelText(text).length > 0;
    expect([shown.map(has), hidden.map(has)]).toEqual([shown.map(() => true), hidden.map(() => false)]);
    expect(screen.getByText("Meeting 2")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Grid layout" }));
    expect(await screen.findAllByTestId("recording-card", {}, { timeout: 15_000 })).toHaveLength(rowCount);
    expect(screen.queryByText(/Application Error/)).toBeNull();
    expect(screen.queryByText(/^Error:/)).toBeNull();
  });

  it("lists the readable folders in the folder dialog", async () => {
    recordings = [recording(1)];
    folders = [null, { id: "f-1" }, { name: "No id" }, { id: "f-2", name: { en: "x" } }, { id: "f-3", name: "Plans", updatedAt: 5 }];
    await dashboard();
    fireEvent.click(screen.getByRole("button", { name: "Add to folder" }));
    const dialog = screen.getByRole("dialog", { name: "Select a folder" });
    const choices = await within(dialog).findAllByRole("button", { name: /meeting\(s\)/ }, { timeout: 15_000 });
    expect(choices.map((choice) => choice.textContent)).toEqual([expect.stringMatching(/^Plans0 meeting\(s\)/)]);
    expect(screen.queryByText(/Application Error/)).toBeNull();
  });
});

describe("a list answer that is not a page of items", () => {
  it.each([
    ["no data", {}],
    ["a list that is no list", { data: { list: { id: "rec-1" }, metadata: { total: 1 } } }],
    ["no metadata", { data: { list: [] } }],
    ["a total that is no number", { data: { list: [], metadata: { total: "20" } } }],
  ])("%s fails with the request's own text", async (_what, answer) => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify(answer), { status: 200 })));
    setAccessToken("token");
    await expect(getAllAccessibleRecordings()).rejects.toThrow("Failed to fetch all recordings");
    await expect(getFolders()).rejects.toThrow("Failed to fetch folders");
  });
});

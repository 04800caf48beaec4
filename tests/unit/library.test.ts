import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { folderNameError } from "../../src/components/recording/CreateFolderDialog";
import { folderDate } from "../../src/components/recording/FolderSelectionDialog";
import { pageRange } from "../../src/components/ui/Pagination";
import { getTagClasses } from "../../src/lib/tags/tagColors";
import { formatView, sortPair } from "../../src/hooks/useRecordings";
import { setAccessToken } from "../../src/lib/accessToken";
import { authHeaders, SignedOutError } from "../../src/lib/getAuthHeader";
import { lastPageWithItems } from "../../src/pages/dashboard/PageContent";
import { buildQuery, getAllAccessibleRecordings } from "../../src/services/summary";
import { deleteFile } from "../../src/services/summary/file";
import { createFolder, folderQuery } from "../../src/services/summary/folder";
import { updateRecordingTags } from "../../src/services/summary/tag";
import type { RecordingItem } from "../../src/types/recordings/recording-list-view";

function item(extra: Partial<RecordingItem> = {}): RecordingItem {
  return {
    id: "rec-1",
    name: "Standup",
    description: "Daily",
    slug: "standup",
    key: "k",
    createdAt: "2025-01-15T23:30:00Z",
    updatedAt: "2025-01-15T23:30:00Z",
    createdBy: "user-1",
    tags: null,
    moreInformation: null,
    participants: null,
    chapters: null,
    file: [],
    transcriptions: [],
    ...extra,
  };
}

describe("date and time labels", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    // created at, time zone -> date label, time label
    ["2025-01-15T23:30:00Z", "Asia/Bangkok", "16.1.2025", "06:30 GMT+0700"],
    ["2025-01-15T23:30:00Z", "America/St_Johns", "15.1.2025", "20:00 GMT-0330"],
    ["2025-10-31T16:59:00Z", "Asia/Bangkok", "31.10.2025", "23:59 GMT+0700"],
    ["2025-11-01T02:29:00Z", "America/St_Johns", "31.10.2025", "23:59 GMT-0230"],
    ["2025-03-05T00:05:00Z", "UTC", "5.3.2025", "00:05 GMT+0000"],
    ["2025-03-04T17:05:00Z", "Asia/Bangkok", "5.3.2025", "00:05 GMT+0700"],
  ])("%s seen in %s is %s %s", (createdAt, tz, dateLabel, timeLabel) => {
    process.env.TZ = tz;
    const view = formatView(item({ createdAt }));
    expect([view.dateLabel, view.timeLabel]).toEqual([dateLabel, timeLabel]);
  });

  it("shows an unreadable date as its raw text, without failing", () => {
    const view = formatView(item({ createdAt: "yesterday-ish" }));
    expect([view.dateLabel, view.timeLabel, view.title]).toEqual(["yesterday-ish", "", "Standup"]);
  });
});

describe("the shown record", () => {
  it.each([
    [{ name: "Standup", slug: "standup" }, "Standup"],
    [{ name: "", slug: "weekly-sync" }, "weekly-sync"],
    [{ name: "", slug: "" }, "Untitled Recording"],
    [{ name: null, slug: null } as unknown as Partial<RecordingItem>, "Untitled Recording"],
  ])("%j is titled %s", (names, title) => {
    expect(formatView(item(names)).title).toBe(title);
  });

  it.each([
    [null, ""],
    ["", ""],
    ["Notes", "Notes"],
  ])("description %j shows %j", (description, shown) => {
    expect(formatView(item({ description: description as string })).description).toBe(shown);
  });

  it("gives participants their initial and a colour by position, wrapping after eight", () => {
    const names = ["ada", "", "carl", "dan", "eve", "fay", "gus", "hal", "ivy"];
    const people = formatView(item({ participants: names })).participants;
    expect(people.map((p) => p.name)).toEqual(["A", "", "C", "D", "E", "F", "G", "H", "I"]);
    expect(people[0].color).toBe("bg-red-500");
    expect(people[7].color).toBe("bg-indigo-500");
    expect(people[8].color).toBe("bg-red-500");
    expect(formatView(item({ participants: null })).participants).toEqual([]);
  });

  it.each([
    [null, undefined],
    [{ name: "x" }, undefined],
    [[{ name: "Work", color: "blue", id: 7 }], [{ name: "Work", color: "blue", id: 7 }]],
  ])("tags %j become %j", (tags, shown) => {
    expect(formatView(item({ tags: tags as RecordingItem["tags"] })).tags).toEqual(shown);
  });

  it("is owned by Owner and keeps the other fields", () => {
    const view = formatView(item({ key: "recordings/a.wav" }));
    expect(view.owner).toEqual({ name: "Owner" });
    expect([view.id, view.key, view.slug]).toEqual(["rec-1", "recordings/a.wav", "standup"]);
  });
});

describe("query parameters", () => {
  it.each([
    [{}, ""],
    [{ limit: 9, skip: 0, sortKey: "createdAt", sortType: "desc" }, "?limit=9&skip=0&sortKey=createdAt&sortType=desc"],
    [{ sortType: "asc", key: "team", skip: 18, limit: 9, sortKey: "name" }, "?limit=9&skip=18&key=team&sortKey=name&sortType=asc"],
    [{ limit: 0, key: "" }, "?limit=0"],
    [{ key: "daily stand & up" }, "?key=daily+stand+%26+up"],
    [{ key: "ünï/?" }, "?key=%C3%BCn%C3%AF%2F%3F"],
  ] as const)("list query %j is %j", (params, query) => {
    expect(buildQuery(params)).toBe(query);
  });

  it.each([
    [{}, ""],
    [{ limit: 10, skip: 20, level: 0, sortType: "DESC", key: "", parentId: "" }, "?limit=10&skip=20&level=0&sortType=DESC"],
    [{ parentId: "f-1", key: "a b&c", level: 1 }, "?key=a+b%26c&level=1&parentId=f-1"],
  ] as const)("folder query %j is %j", (params, query) => {
    expect(folderQuery(params)).toBe(query);
  });

  it.each([
    ["Newest", "createdAt", "desc"],
    ["Oldest", "createdAt", "asc"],
    ["Name", "name", "asc"],
    ["anything", "name", "asc"],
  ])("sort %s asks for %s %s", (sortBy, sortKey, sortType) => {
    expect(sortPair(sortBy)).toEqual({ sortKey, sortType });
  });
});

describe("paging", () => {
  it.each([
    // total, page index, page size -> shown range
    [20, 0, 9, "1-9 of 20"],
    [20, 2, 9, "19-20 of 20"],
    [0, 0, 9, "0-0 of 0"],
    [30, 1, 15, "16-30 of 30"],
  ])("total %i, page %i of %i reads %s", (total, pageIndex, pageSize, label) => {
    const { first, last } = pageRange(total, pageIndex, pageSize);
    expect(`${first}-${last} of ${total}`).toBe(label);
  });

  it.each([
    // total, page size -> last page with items
    [20, 9, 2],
    [18, 9, 1],
    [1, 9, 0],
    [0, 9, 0],
    [30, 15, 1],
  ])("with %i items of %i a page, the last page with items is %i", (total, pageSize, last) => {
    expect(lastPageWithItems(total, pageSize)).toBe(last);
  });
});

describe("requests to the summary service", () => {
  const fetchMock = vi.fn();
  beforeEach(() => {
    fetchMock.mockReset();
    vi.stubGlobal("fetch", fetchMock);
    setAccessToken("token-1");
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    setAccessToken(null);
  });

  it("sends nothing without a token: the user is signed out", async () => {
    setAccessToken(null);
    expect(() => authHeaders()).toThrow(SignedOutError);
    await expect(getAllAccessibleRecordings({ limit: 9 })).rejects.toBeInstanceOf(SignedOutError);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("places identifiers in a path as one segment", async () => {
    fetchMock.mockImplementation(async () => new Response(null, { status: 204 }));
    await deleteFile("a/b?c#d");
    await updateRecordingTags("../rec 1", []);
    const urls = fetchMock.mock.calls.map(([url]) => String(url).replace(/^.*\/api\/v1/, ""));
    expect(urls).toEqual(["/files/a%2Fb%3Fc%23d", "/recordings/..%2Frec%201"]);
    expect(fetchMock.mock.calls[1][1]).toMatchObject({
      method: "PUT",
      body: '{"tags":[]}',
      headers: { "Content-Type": "application/json", Authorization: "Bearer token-1" },
    });
  });

  it("counts a 2xx answer with an empty body as a write's success, and reads a body when there is one", async () => {
    fetchMock.mockResolvedValueOnce(new Response("", { status: 200 }));
    expect(await createFolder({ name: "Plans" })).toBeUndefined();
    fetchMock.mockResolvedValueOnce(new Response('{"data":{"id":"f-1"}}', { status: 201 }));
    expect(await createFolder({ name: "Plans" })).toEqual({ data: { id: "f-1" } });
    expect(fetchMock.mock.calls[0][1].body).toBe('{"name":"Plans"}');
  });

  it.each([
    [400, "Failed to fetch all recordings"],
    [500, "Failed to fetch all recordings"],
  ])("fails a list answered %i with %s", async (status, message) => {
    fetchMock.mockResolvedValue(new Response("{}", { status }));
    await expect(getAllAccessibleRecordings()).rejects.toThrow(message);
  });
});

describe("folder names and dates", () => {
  it.each([
    ["", "Folder name is required"],
    ["   ", "Folder name cannot be empty"],
    [" ".repeat(120), "Folder name cannot be empty"],
    [" ".repeat(121), "Max 120 characters"],
    ["x".repeat(121), "Max 120 characters"],
    ["x".repeat(120), null],
    ["  Plans  ", null],
  ])("%j gives %j", (name, message) => {
    expect(folderNameError(name)).toBe(message);
  });

  it.each([
    ["2025-10-31T12:00:00Z", "31 October 2025"],
    ["2025-03-05T12:00:00Z", "05 March 2025"],
    ["not a date", "not a date"],
  ])("updated %s shows %s", (updatedAt, shown) => {
    expect(folderDate(updatedAt)).toBe(shown);
  });
});

describe("tag colours", () => {
  it.each([
    ["red", "xs", "bg-red-500 border-red-500 text-white text-[10px] px-1 py-0.5"],
    ["yellow", undefined, "bg-yellow-500 border-yellow-500 text-black text-xs px-2 py-1"],
    ["brown", "md", "bg-amber-700 border-amber-700 text-white text-sm px-3 py-1.5"],
    ["Red", "sm", "bg-gray-500 border-gray-500 text-white text-xs px-2 py-1"],
    [undefined, "sm", "bg-gray-500 border-gray-500 text-white text-xs px-2 py-1"],
  ] as const)("%s at size %s", (color, size, classes) => {
    expect(getTagClasses(color, size)).toBe(
      `inline-flex items-center gap-1 font-zen-bold rounded-md border ${classes} whitespace-nowrap`,
    );
  });
});

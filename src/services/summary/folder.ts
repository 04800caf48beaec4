import type { FolderDetail, FolderItem } from "@/types/folder";
import type { PaginatedResponse, ServerResponse } from "@/types/server-response";
import { isId, isRecord, readPage } from "./answer";
import { queryString, summaryFetch, writeAnswer } from "./request";

export interface GetFoldersParams {
  key?: string;
  limit?: number;
  skip?: number;
  level?: number;
  sortType?: "ASC" | "DESC" | "asc" | "desc";
  parentId?: string;
}

export interface CreateFolderBody {
  name: string;
  parentId?: string;
}

export function folderQuery(params: GetFoldersParams = {}): string {
  const pairs: Array<[string, string]> = [];
  if (params.key) pairs.push(["key", params.key]);
  if (params.limit !== undefined) pairs.push(["limit", String(params.limit)]);
  if (params.skip !== undefined) pairs.push(["skip", String(params.skip)]);
  if (params.level !== undefined) pairs.push(["level", String(params.level)]);
  if (params.sortType) pairs.push(["sortType", params.sortType]);
  if (params.parentId) pairs.push(["parentId", params.parentId]);
  return queryString(pairs);
}

// A folder of the list: it needs its identity to be chosen and a name to show. An `updatedAt` that
// is no date shows as it is.
export function readFolder(value: unknown): FolderItem | null {
  return isRecord(value) && isId(value.id) && typeof value.name === "string" ? (value as FolderItem) : null;
}

export async function getFolders(params?: GetFoldersParams): Promise<PaginatedResponse<FolderItem>> {
  const failure = "Failed to fetch folders";
  const response = await summaryFetch(`/folders${folderQuery(params)}`, failure);
  return readPage(await response.json(), readFolder, failure);
}

export async function createFolder(body: CreateFolderBody): Promise<ServerResponse<FolderDetail> | undefined> {
  const payload = body.parentId ? { name: body.name, parentId: body.parentId } : { name: body.name };
  const response = await summaryFetch("/folders", "Failed to create folder", { method: "POST", body: payload });
  return writeAnswer<ServerResponse<FolderDetail>>(response);
}

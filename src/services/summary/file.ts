import type { FileItem } from "@/types/file";
import type { ServerResponse } from "@/types/server-response";
import { isId, isRecord } from "./answer";
import { segment, summaryFetch, writeAnswer } from "./request";

export interface CreateFileBody {
  recordingId: string;
  folderId: string;
}

// A link of a recording's `file` list: it needs its identity to be removed and a folder name to show.
export function readFileItem(value: unknown): FileItem | null {
  if (!isRecord(value) || !isId(value.id) || !isRecord(value.folder)) return null;
  return typeof value.folder.name === "string" ? (value as FileItem) : null;
}

// Puts a recording into a folder.
export async function createFile(body: CreateFileBody): Promise<ServerResponse<FileItem> | undefined> {
  const payload = { recordingId: body.recordingId, folderId: body.folderId };
  const response = await summaryFetch("/files", "Failed to create file", { method: "POST", body: payload });
  return writeAnswer<ServerResponse<FileItem>>(response);
}

// Takes a recording out of a folder; the answer's body is not read.
export async function deleteFile(fileId: string): Promise<true> {
  await summaryFetch(`/files/${segment(fileId)}`, "Failed to delete file", { method: "DELETE" });
  return true;
}

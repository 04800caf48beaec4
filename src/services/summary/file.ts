import type { FileItem } from "@/types/file";
import type { ServerResponse } from "@/types/server-response";
import { segment, summaryFetch, writeAnswer } from "./request";

export interface CreateFileBody {
  recordingId: string;
  folderId: string;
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

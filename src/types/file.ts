import type { FolderItem } from "./folder";

// The link that puts one recording into one folder.
export interface FileItem {
  id: string;
  folder: FolderItem;
  [key: string]: unknown;
}

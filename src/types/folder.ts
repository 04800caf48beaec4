// A folder as the folder list gives it.
export interface FolderItem {
  id: string;
  name: string;
  updatedAt: string;
  [key: string]: unknown;
}

// The folder record that creation answers with; only its presence is read.
export type FolderDetail = FolderItem;

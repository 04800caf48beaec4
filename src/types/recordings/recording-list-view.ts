import type { FileItem } from "@/types/file";
import type { Tag } from "./tag";

// A recording as the summary service lists it.
export interface RecordingItem {
  id: string;
  name: string;
  description: string;
  slug: string;
  key: string;
  createdAt: string;
  updatedAt: string;
  createdBy: string;
  tags: Tag[] | null;
  moreInformation: Record<string, unknown> | null;
  participants: string[] | null;
  chapters: unknown;
  file: FileItem[];
  transcriptions: unknown[];
}

export interface Person {
  name: string;
  color?: string;
}

// A recording as a row or card shows it.
export interface RecordingView extends Omit<RecordingItem, "participants" | "tags"> {
  dateLabel: string;
  timeLabel: string;
  title: string;
  description: string;
  tags?: Tag[];
  participants: Person[];
  owner: Person;
}

export const AVATAR_COLORS = [
  "bg-red-500",
  "bg-yellow-500",
  "bg-orange-500",
  "bg-green-500",
  "bg-blue-500",
  "bg-purple-500",
  "bg-pink-500",
  "bg-indigo-500",
] as const;

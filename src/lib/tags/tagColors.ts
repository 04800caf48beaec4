export interface TagColor {
  name: string;
  bg: string;
  border: string;
  text: string;
}

export const TAG_COLORS: TagColor[] = [
  { name: "red", bg: "bg-red-500", border: "border-red-500", text: "text-white" },
  { name: "orange", bg: "bg-orange-500", border: "border-orange-500", text: "text-white" },
  { name: "yellow", bg: "bg-yellow-500", border: "border-yellow-500", text: "text-black" },
  { name: "green", bg: "bg-green-500", border: "border-green-500", text: "text-white" },
  { name: "brown", bg: "bg-amber-700", border: "border-amber-700", text: "text-white" },
  { name: "lightblue", bg: "bg-sky-400", border: "border-sky-400", text: "text-white" },
  { name: "blue", bg: "bg-blue-500", border: "border-blue-500", text: "text-white" },
  { name: "purple", bg: "bg-purple-500", border: "border-purple-500", text: "text-white" },
];

const GRAY: TagColor = { name: "gray", bg: "bg-gray-500", border: "border-gray-500", text: "text-white" };

export type TagSize = "xs" | "sm" | "md";

const SIZE_CLASSES: Record<TagSize, string> = {
  xs: "text-[10px] px-1 py-0.5",
  sm: "text-xs px-2 py-1",
  md: "text-sm px-3 py-1.5",
};

export function getTagColorClasses(color: string | undefined): TagColor {
  return TAG_COLORS.find((entry) => entry.name === color) ?? GRAY;
}

export function getTagClasses(color: string | undefined, size: TagSize = "sm"): string {
  const entry = getTagColorClasses(color);
  return [
    "inline-flex items-center gap-1 font-zen-bold rounded-md border",
    entry.bg,
    entry.border,
    entry.text,
    SIZE_CLASSES[size],
    "whitespace-nowrap",
  ].join(" ");
}

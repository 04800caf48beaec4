import { cn } from "@/lib/utils";

// The first character of each blank-separated piece, at most two, in capitals.
export function initials(name: string): string {
  return name
    .split(" ")
    .map((piece) => piece.charAt(0))
    .join("")
    .slice(0, 2)
    .toUpperCase();
}

// A 28 px circle with the initials of `label` on `color` (blue when none).
export function AvatarCircle({ label, color }: { label: string; color?: string }) {
  return (
    <div
      title={label}
      aria-label={label}
      className={cn(
        "flex h-7 w-7 shrink-0 items-center justify-center rounded-full text-xs font-medium text-white",
        color ?? "bg-blue-500",
      )}
    >
      {initials(label)}
    </div>
  );
}

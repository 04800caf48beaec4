import type { IconProps } from "./types";

export function FilterIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20" width="20" height="20" fill="currentColor" className={className} aria-hidden="true">
      <path d="M3 5h14a1 1 0 0 1 0 2H3a1 1 0 0 1 0-2Zm3 4h8a1 1 0 0 1 0 2H6a1 1 0 0 1 0-2Zm3 4h2a1 1 0 0 1 0 2H9a1 1 0 0 1 0-2Z" />
    </svg>
  );
}

import type { IconProps } from "./types";

export function AppleIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 315 315" width="40" height="40" fill="#000000" className={className} aria-hidden="true">
      <path d="M158 95c-28 0-48-15-73-15-40 0-65 35-65 85 0 60 40 130 75 130 20 0 30-12 60-12s40 12 65 12c30 0 55-50 65-75-30-13-45-40-45-65 0-25 13-43 32-55-17-20-40-25-57-25-20 0-35 20-57 20Zm2-15c-2-30 20-58 50-62 2 32-20 60-50 62Z" />
    </svg>
  );
}

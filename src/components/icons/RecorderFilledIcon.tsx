import type { IconProps } from "./types";

export function RecorderFilledIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 18 18" width="18" height="18" fill="currentColor" className={className} aria-hidden="true">
      <path d="M2.5 8h7A1.5 1.5 0 0 1 11 9.5v5A1.5 1.5 0 0 1 9.5 16h-7A1.5 1.5 0 0 1 1 14.5v-5A1.5 1.5 0 0 1 2.5 8Zm9.5 2.6 4.2-2.4a.5.5 0 0 1 .8.4v6.8a.5.5 0 0 1-.8.4L12 13.4v-2.8ZM4 2a2.5 2.5 0 1 1 0 5 2.5 2.5 0 0 1 0-5Zm5 0a2.5 2.5 0 1 1 0 5 2.5 2.5 0 0 1 0-5Z" />
    </svg>
  );
}

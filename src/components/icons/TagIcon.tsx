import type { IconProps } from "./types";

export function TagIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 14 14" width="14" height="14" fill="currentColor" className={className} aria-hidden="true">
      <path fillRule="evenodd" d="M1 2a1 1 0 0 1 1-1h4.6a1 1 0 0 1 .7.3l5.4 5.4a1 1 0 0 1 0 1.4l-4.6 4.6a1 1 0 0 1-1.4 0L1.3 7.3A1 1 0 0 1 1 6.6V2Zm3 .9a1.1 1.1 0 1 0 0 2.2 1.1 1.1 0 0 0 0-2.2Z" />
    </svg>
  );
}

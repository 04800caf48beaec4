import type { IconProps } from "./types";

export function UserCheckedIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24" fill="#30BD9C" className={className} aria-hidden="true">
      <path d="M9 4.5a3.5 3.5 0 1 1 0 7 3.5 3.5 0 0 1 0-7ZM2 20.5a7 6.5 0 0 1 14 0H2Zm14.1-8.4 1.4-1.4 1.6 1.6 3.5-3.5 1.4 1.4-4.9 4.9-3-3Z" />
    </svg>
  );
}

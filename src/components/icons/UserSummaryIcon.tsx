import type { IconProps } from "./types";

export function UserSummaryIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24" fill="#30BD9C" className={className} aria-hidden="true">
      <path d="M7 5a3 3 0 1 1 0 6 3 3 0 0 1 0-6Zm-5.5 14a5.5 5 0 0 1 11 0v1h-11v-1ZM15 7h6a1 1 0 0 1 0 2h-6a1 1 0 0 1 0-2Zm0 4h6a1 1 0 0 1 0 2h-6a1 1 0 0 1 0-2Zm0 4h4a1 1 0 0 1 0 2h-4a1 1 0 0 1 0-2Z" />
    </svg>
  );
}

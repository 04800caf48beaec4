import type { IconProps } from "./types";

export function IntegrationIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24" fill="currentColor" className={className} aria-hidden="true">
      <path fillRule="evenodd" d="M12 1.5a2.75 2.75 0 0 1 .75 5.4v4.35h7.25a.75.75 0 0 1 .75.75v2.1a2.75 2.75 0 1 1-1.5 0v-1.35h-6.5v1.35a2.75 2.75 0 1 1-1.5 0v-1.35h-6.5v1.35a2.75 2.75 0 1 1-1.5 0V12a.75.75 0 0 1 .75-.75h7.25V6.9A2.75 2.75 0 0 1 12 1.5Zm0 1.5a1.25 1.25 0 1 0 0 2.5 1.25 1.25 0 0 0 0-2.5ZM4 16.25a1.25 1.25 0 1 0 0 2.5 1.25 1.25 0 0 0 0-2.5Zm8 0a1.25 1.25 0 1 0 0 2.5 1.25 1.25 0 0 0 0-2.5Zm8 0a1.25 1.25 0 1 0 0 2.5 1.25 1.25 0 0 0 0-2.5Z" />
    </svg>
  );
}

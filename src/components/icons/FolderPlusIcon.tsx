import type { IconProps } from "./types";

export function FolderPlusIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20" width="20" height="20" fill="currentColor" className={className} aria-hidden="true">
      <path fillRule="evenodd" d="M2 5.5A1.5 1.5 0 0 1 3.5 4H8l2 2h6.5A1.5 1.5 0 0 1 18 7.5v8a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 2 15.5v-10Zm7.25 3h1.5v2.25H13v1.5h-2.25v2.25h-1.5v-2.25H7v-1.5h2.25V8.5Z" />
    </svg>
  );
}

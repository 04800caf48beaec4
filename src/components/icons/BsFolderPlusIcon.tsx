import type { IconProps } from "./types";

export function BsFolderPlusIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="currentColor" className={className} aria-hidden="true">
      <path fillRule="evenodd" d="M2.5 2h3.6l1.4 1.5h6A1.5 1.5 0 0 1 15 5v4h-1V5a.5.5 0 0 0-.5-.5H7.07L5.67 3H2.5a.5.5 0 0 0-.5.5v9a.5.5 0 0 0 .5.5H9v1H2.5A1.5 1.5 0 0 1 1 12.5v-9A1.5 1.5 0 0 1 2.5 2Z" />
      <path d="M12.5 10a.5.5 0 0 1 .5.5V12h1.5a.5.5 0 0 1 0 1H13v1.5a.5.5 0 0 1-1 0V13h-1.5a.5.5 0 0 1 0-1H12v-1.5a.5.5 0 0 1 .5-.5Z" />
    </svg>
  );
}

import type { IconProps } from "./types";

export function FolderPlusIcon1({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 37 37" width="32" height="32" fill="none" className={className} aria-hidden="true">
      <path fill="#30BD9C" fillRule="evenodd" d="M7 6h8.2l3 3H30a3 3 0 0 1 3 3v8h-2v-8a1 1 0 0 0-1-1H17.4l-3-3H7a1 1 0 0 0-1 1v19a1 1 0 0 0 1 1h15v2H7a3 3 0 0 1-3-3V9a3 3 0 0 1 3-3Z" />
      <path fill="#000000" d="M28 23h2v4h4v2h-4v4h-2v-4h-4v-2h4v-4Z" />
    </svg>
  );
}

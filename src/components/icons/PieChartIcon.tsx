import type { IconProps } from "./types";

export function PieChartIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24" fill="currentColor" className={className} aria-hidden="true">
      <path fillRule="evenodd" d="M11 13V4a9 9 0 1 0 9 9h-9Zm-1.5 1.5V5.65a7.5 7.5 0 1 0 8.85 8.85H9.5Z" />
      <path fillRule="evenodd" d="M13 11V2a9 9 0 0 1 9 9h-9Zm1.5-1.5h5.85a7.5 7.5 0 0 0-5.85-5.85v5.85Z" />
    </svg>
  );
}

import type { IconProps } from "./types";

export function CloudUploadingIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24" fill="currentColor" className={className} aria-hidden="true">
      <path fillRule="evenodd" d="M7 19.5a5.5 5.5 0 0 1-.9-10.93A6.5 6.5 0 0 1 18.6 9.3 5 5 0 0 1 17.5 19.5h-2v-1.5h2a3.5 3.5 0 0 0 .2-7l-.9-.05-.2-.9a5 5 0 0 0-9.6.4l-.2.75-.75.1A4 4 0 0 0 7 18h1.5v1.5H7Z" />
      <path d="M12 10.5a.75.75 0 0 1 .53.22l3 3-1.06 1.06-1.72-1.72V20h-1.5v-6.94l-1.72 1.72-1.06-1.06 3-3A.75.75 0 0 1 12 10.5Z" />
    </svg>
  );
}

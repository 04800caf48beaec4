import type { IconProps } from "./types";

export function ParticipantIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24" fill="#30BD9C" className={className} aria-hidden="true">
      <path d="M9 4.5a3.25 3.25 0 1 1 0 6.5 3.25 3.25 0 0 1 0-6.5ZM2 20a7 6.5 0 0 1 14 0H2Zm14.5-15a2.75 2.75 0 1 1 0 5.5 2.75 2.75 0 0 1 0-5.5Zm.9 7.1A5.5 5.5 0 0 1 22.5 17.5v1h-4.6a8.5 8.5 0 0 0-2.9-5.9 5.5 5.5 0 0 1 2.4-.5Z" />
    </svg>
  );
}

import type { IconProps } from "./types";

export function ClockIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24" fill="#30BD9C" className={className} aria-hidden="true">
      <path fillRule="evenodd" d="M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20Zm-1 4.5a1 1 0 0 1 2 0V11h3.5a1 1 0 0 1 0 2H12a1 1 0 0 1-1-1V6.5Z" />
    </svg>
  );
}

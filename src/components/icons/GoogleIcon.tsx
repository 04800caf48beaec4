import type { IconProps } from "./types";

export function GoogleIcon({ className }: IconProps) {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48" width="20" height="20" fill="none" className={className} aria-hidden="true">
      <path fill="#EA4335" d="M4.98 17.82A20 20 0 0 1 38.86 10.62L32.92 15.97A12 12 0 0 0 12.59 20.29Z" />
      <path fill="#FBBC05" d="M7.62 35.47A20 20 0 0 1 5.21 17.16L12.72 19.9A12 12 0 0 0 14.17 30.88Z" />
      <path fill="#34A853" d="M40.38 35.47A20 20 0 0 1 7.23 34.89L13.94 30.54A12 12 0 0 0 33.83 30.88Z" />
      <path fill="#4285F4" d="M44 24A20 20 0 0 1 39.97 36.04L33.58 31.22A12 12 0 0 0 36 24H24v-4h20v4Z" />
    </svg>
  );
}

import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

// Joins class values and lets the later of two conflicting utility classes win.
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

// Whole seconds as minutes and seconds, each at least two digits: 65 -> "01:05", 6000 -> "100:00".
export function formatTime(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return `${String(minutes).padStart(2, "0")}:${String(rest).padStart(2, "0")}`;
}

// The recorder type: the preferred one when the web view's recorder supports it, else the
// first supported of a fixed list, else "video/webm".
const FALLBACK_TYPES = [
  "video/webm;codecs=vp9,opus",
  "video/webm;codecs=vp8,opus",
  "video/webm",
  "video/mp4",
  "video/mp4;codecs=h264,aac",
];

export function getSupportedMimeType(preferred: string): string {
  const recorder = typeof MediaRecorder === "undefined" ? undefined : MediaRecorder;
  if (!recorder || typeof recorder.isTypeSupported !== "function") return "video/webm";
  if (recorder.isTypeSupported(preferred)) return preferred;
  return FALLBACK_TYPES.find((type) => recorder.isTypeSupported(type)) ?? "video/webm";
}

// A time stamp for file names: ISO 8601 UTC to the second, ":" as "-" (2025-03-07T14-05-09).
function fileStamp(now = new Date()): string {
  return now.toISOString().slice(0, 19).replaceAll(":", "-");
}

// The names this page has given files: recordings whose stops run close together never share one.
const namesGiven = new Set<string>();

// `prefix`, the time stamp and `extension`; a name this page gave already (a recording of the same
// second) takes "_2", "_3" and so on after the stamp.
export function freshFileName(prefix: string, extension: string, now = new Date()): string {
  const stamp = fileStamp(now);
  let name = `${prefix}${stamp}${extension}`;
  for (let n = 2; namesGiven.has(name); n++) name = `${prefix}${stamp}_${n}${extension}`;
  namesGiven.add(name);
  return name;
}

// Wall-clock milliseconds since the epoch, finer than Date.now(); the native audio recorder
// takes its times on the same clock.
export function wallClockMs(): number {
  return performance.timeOrigin + performance.now();
}

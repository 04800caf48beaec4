// Stand-ins for the web view's screen capture: its recorder, its tracks and its streams.
import { Blob as NodeBlob } from "node:buffer";
import { vi } from "vitest";

// A stand-in for the web view's recorder: start, pause, resume and stop fire their events; each
// `deliver` hands over one chunk; `stop` hands over `finalChunk` (when set) before its event.
export class FakeRecorder extends EventTarget {
  static supported = new Set<string>(["video/mp4"]);
  static last: FakeRecorder | null = null;
  // Set: `start` fires no start event, as a web view that has not yet delivered it.
  static holdStart = false;
  static isTypeSupported(type: string) {
    return FakeRecorder.supported.has(type);
  }
  state: "inactive" | "recording" | "paused" = "inactive";
  finalChunk: string | null = "last";
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstart: (() => void) | null = null;
  onpause: (() => void) | null = null;
  onresume: (() => void) | null = null;
  onstop: (() => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  constructor(
    readonly stream: FakeStream,
    readonly options: MediaRecorderOptions,
  ) {
    super();
    FakeRecorder.last = this;
  }
  start() {
    this.state = "recording";
    if (!FakeRecorder.holdStart) queueMicrotask(() => this.onstart?.());
  }
  pause() {
    this.state = "paused";
    this.onpause?.();
  }
  resume() {
    this.state = "recording";
    this.onresume?.();
  }
  stop() {
    this.state = "inactive";
    if (this.finalChunk !== null) this.deliver(this.finalChunk);
    queueMicrotask(() => this.onstop?.());
  }
  deliver(bytes: string) {
    // The web view's blobs can be read whole (jsdom's cannot).
    this.ondataavailable?.({ data: new NodeBlob([bytes]) as unknown as Blob });
  }
}

export class FakeTrack {
  stopped = false;
  constructor(readonly kind: string) {}
  stop() {
    this.stopped = true;
  }
}

export class FakeStream {
  constructor(readonly tracks: FakeTrack[] = []) {}
  getTracks() {
    return this.tracks;
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === "video");
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === "audio");
  }
}

// Puts the stand-ins in the web view's place: a screen and a microphone that are granted, and a
// recorder that takes only "video/mp4". Undone by `vi.unstubAllGlobals`.
export function stubScreenCapture() {
  const screen = new FakeTrack("video");
  const microphone = new FakeTrack("audio");
  const media = {
    getDisplayMedia: vi.fn().mockResolvedValue(new FakeStream([screen])),
    getUserMedia: vi.fn().mockResolvedValue(new FakeStream([microphone])),
  };
  vi.stubGlobal("navigator", { mediaDevices: media });
  vi.stubGlobal("MediaRecorder", FakeRecorder);
  vi.stubGlobal("MediaStream", FakeStream);
  FakeRecorder.supported = new Set(["video/mp4"]);
  FakeRecorder.holdStart = false;
  return { screen, microphone, media };
}

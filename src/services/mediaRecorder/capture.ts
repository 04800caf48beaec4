// One screen recording's capture: the stream of the screen and the microphone, the recorder of
// the stretch that runs, the chunks and when each stretch between pauses ran. The web view's
// recorder delivers nothing after a resume, so a pause ends the stretch's recorder and a resume
// starts a new one over the same stream; each stretch becomes a video file of its own. A stop
// takes the whole capture, so that it hands over and releases only what its recording holds.
// While a stretch records, the screen's frames counted so far are noted every half second, apart
// from its chunks, and at its span's start and end.
import { countFrames, type FrameCounter } from "./frames";
import type { MediaRecorderOptions, RecordingChunk } from "./types";
import { wallClockMs } from "./utils";

const FRAME_COUNT_INTERVAL_MS = 500;

export interface Stretch {
  // Where in `chunks` it begins.
  from: number;
  // When its recorder ran, on the clock the native recorder uses too: from its start event (until
  // that comes, from the ask to start) to its stop.
  span: [number, number];
  // [frames of the screen counted, when], from its span's start to its stop.
  frameTimes: [number, number][];
}

export class ScreenCapture {
  chunks: RecordingChunk[] = [];
  readonly stretches: Stretch[] = [];
  recorder: MediaRecorder | null = null;
  private frames: FrameCounter | null;
  private frameTimer: ReturnType<typeof setInterval> | undefined;

  // `accessToken`: the token of the sign-in that started the recording; its stop uploads under it.
  constructor(
    private stream: MediaStream | null,
    readonly accessToken: string,
  ) {
    this.frames = countFrames(stream?.getVideoTracks() ?? []);
    if (this.frames) this.frameTimer = setInterval(() => this.noteFrames(), FRAME_COUNT_INTERVAL_MS);
  }

  // Starts a recorder over the stream for the next stretch.
  startStretch(options: MediaRecorderOptions): MediaRecorder {
    const recorder = new MediaRecorder(this.stream!, options);
    const now = wallClockMs();
    this.stretches.push({ from: this.chunks.length, span: [now, Number.NaN], frameTimes: this.countAt(now) });
    this.recorder = recorder;
    return recorder;
  }

  // The stretch's recorder has started: its span begins now, unless it has ended already, and its
  // counts with it. Those noted since the ask are of frames its recorder did not take.
  stretchStarted(): void {
    const stretch = this.stretches.at(-1);
    if (!stretch || !Number.isNaN(stretch.span[1])) return;
    const now = wallClockMs();
    stretch.span[0] = now;
    stretch.frameTimes = this.countAt(now);
  }

  // The frames counted by now, in the stretch that records.
  private noteFrames(): void {
    const stretch = this.stretches.at(-1);
    if (stretch && Number.isNaN(stretch.span[1]) && this.recorder?.state === "recording")
      stretch.frameTimes.push(...this.countAt(wallClockMs()));
  }

  // The frames counted by `at`: one count, or none where they are not counted.
  private countAt(at: number): [number, number][] {
    const frames = this.frames?.count();
    return frames == null ? [] : [[frames, at]];
  }

  // Ends the stretch's recorder; resolves once it has delivered its last chunk (at once when it
  // has stopped already).
  endStretch(): Promise<void> {
    const recorder = this.recorder;
    return new Promise((resolve) => {
      const close = () => {
        const span = this.stretches.at(-1)?.span;
        if (span && Number.isNaN(span[1])) span[1] = wallClockMs();
        resolve();
      };
      if (!recorder || recorder.state === "inactive") return close();
      this.noteFrames();
      recorder.onstop = close;
      recorder.stop();
    });
  }

  // Stops every track and the frame count, and drops the stream and the recorder.
  release(): void {
    clearInterval(this.frameTimer);
    this.frames?.stop();
    this.frames = null;
    this.stream?.getTracks().forEach((track) => track.stop());
    this.stream = null;
    this.recorder = null;
  }

  // Each stretch that delivered chunks, with its blobs in order, its span, when each chunk
  // arrived: [bytes of the stretch's file up to the chunk's end, arrival], and its frame counts (a
  // stretch without chunks gives no file, and so no span). The capture keeps no chunk: once the
  // caller has handed them over, nothing holds them.
  takeStretches(): {
    blobs: Blob[];
    span: [number, number];
    chunkTimes: [number, number][];
    frameTimes: [number, number][];
  }[] {
    const { chunks, stretches } = this;
    this.chunks = [];
    return stretches
      .map((stretch, k) => {
        const own = chunks.slice(stretch.from, stretches[k + 1]?.from ?? chunks.length);
        let bytes = 0;
        return {
          blobs: own.map((chunk) => chunk.data),
          span: stretch.span,
          chunkTimes: own.map((chunk): [number, number] => [(bytes += chunk.data.size), chunk.timestamp]),
          frameTimes: stretch.frameTimes,
        };
      })
      .filter((stretch) => stretch.blobs.length > 0);
  }
}

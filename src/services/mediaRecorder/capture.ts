// One screen recording's capture: the stream of the screen and the microphone, the recorder of
// the stretch that runs, the chunks and when each stretch between pauses ran. The web view's
// recorder delivers nothing after a resume, so a pause ends the stretch's recorder and a resume
// starts a new one over the same stream; each stretch becomes a video file of its own. A stop
// takes the whole capture, so that it hands over and releases only what its recording holds.
import type { MediaRecorderOptions, RecordingChunk } from "./types";
import { wallClockMs } from "./utils";

export interface Stretch {
  // Where in `chunks` it begins.
  from: number;
  // When its recorder ran, on the clock the native recorder uses too: from its start event (until
  // that comes, from the ask to start) to its stop.
  span: [number, number];
}

export class ScreenCapture {
  chunks: RecordingChunk[] = [];
  readonly stretches: Stretch[] = [];
  recorder: MediaRecorder | null = null;

  constructor(private stream: MediaStream | null) {}

  // Starts a recorder over the stream for the next stretch.
  startStretch(options: MediaRecorderOptions): MediaRecorder {
    const recorder = new MediaRecorder(this.stream!, options);
    this.stretches.push({ from: this.chunks.length, span: [wallClockMs(), Number.NaN] });
    this.recorder = recorder;
    return recorder;
  }

  // The stretch's recorder has started: its span begins now, unless it has ended already.
  stretchStarted(): void {
    const span = this.stretches.at(-1)?.span;
    if (span && Number.isNaN(span[1])) span[0] = wallClockMs();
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
      recorder.onstop = close;
      recorder.stop();
    });
  }

  // Stops every track, and drops the stream and the recorder.
  release(): void {
    this.stream?.getTracks().forEach((track) => track.stop());
    this.stream = null;
    this.recorder = null;
  }

  // Each stretch that delivered chunks, with its blobs in order, its span and when each chunk
  // arrived: [bytes of the stretch's file up to the chunk's end, arrival] (a stretch without chunks
  // gives no file, and so no span). The capture keeps no chunk: once the caller has handed them
  // over, nothing holds them.
  takeStretches(): { blobs: Blob[]; span: [number, number]; chunkTimes: [number, number][] }[] {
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
        };
      })
      .filter((stretch) => stretch.blobs.length > 0);
  }
}

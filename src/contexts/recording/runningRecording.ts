// What the page remembers of the recording that runs: whose sign-in started it and that sign-in's
// token, when it started, how long it has been paused, and whether its sound capture has ended
// early. The page lives as long as the window and a provider only as long as its screen, so a
// provider that takes up a running recording reads its clock from here, and a stop in either mode
// uploads under the token from here.
export interface CaptureEnded {
  error: string;
  // Seconds of sound the file holds.
  recordedSeconds: number;
}

export interface RunningRecording {
  owner: string | null;
  // Empty when no one was signed in: its stop then uploads nothing.
  accessToken: string;
  startedAt: number;
  pausedMs: number;
  pausedAt?: number;
  captureEnded?: CaptureEnded;
}

let running: RunningRecording | null = null;

export const runningRecording = {
  // `owner`: the signed-in user's id, null when none is known.
  started(owner: string | null, accessToken: string, now = Date.now()): void {
    running = { owner, accessToken, startedAt: now, pausedMs: 0 };
  },
  paused(now = Date.now()): void {
    if (running && running.pausedAt === undefined) running.pausedAt = now;
  },
  resumed(now = Date.now()): void {
    if (running?.pausedAt === undefined) return;
    running.pausedMs += now - running.pausedAt;
    running.pausedAt = undefined;
  },
  captureEnded(ended: CaptureEnded): void {
    if (running) running.captureEnded = ended;
  },
  // The recording that runs now; a stop ends only that one, whatever has started since.
  current(): RunningRecording | null {
    return running;
  },
  ended(which: RunningRecording | null = running): void {
    if (running === which) running = null;
  },
  // Whether the page remembers starting the recording that runs under this sign-in.
  startedBy(owner: string | null): boolean {
    return running !== null && running.owner === owner;
  },
  isPaused(): boolean {
    return running?.pausedAt !== undefined;
  },
  endedCapture(): CaptureEnded | undefined {
    return running?.captureEnded;
  },
  // Whole seconds recorded so far, the paused time left out; 0 when no start is remembered.
  elapsedSeconds(now = Date.now()): number {
    if (!running) return 0;
    const until = running.pausedAt ?? now;
    return Math.max(0, Math.floor((until - running.startedAt - running.pausedMs) / 1000));
  },
};

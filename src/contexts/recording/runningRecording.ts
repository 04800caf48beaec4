// What the page remembers of the recording that runs: when it started and how long it has been
// paused. The page lives as long as the window and a provider only as long as its screen, so a
// provider that takes up a running recording reads its clock from here.
export interface RunningRecording {
  startedAt: number;
  pausedMs: number;
  pausedAt?: number;
}

let running: RunningRecording | null = null;

export const runningRecording = {
  started(now = Date.now()): void {
    running = { startedAt: now, pausedMs: 0 };
  },
  paused(now = Date.now()): void {
    if (running && running.pausedAt === undefined) running.pausedAt = now;
  },
  resumed(now = Date.now()): void {
    if (running?.pausedAt === undefined) return;
    running.pausedMs += now - running.pausedAt;
    running.pausedAt = undefined;
  },
  // The recording that runs now; a stop ends only that one, whatever has started since.
  current(): RunningRecording | null {
    return running;
  },
  ended(which: RunningRecording | null = running): void {
    if (running === which) running = null;
  },
  isPaused(): boolean {
    return running?.pausedAt !== undefined;
  },
  // Whole seconds recorded so far, the paused time left out; 0 when no start is remembered.
  elapsedSeconds(now = Date.now()): number {
    if (!running) return 0;
    const until = running.pausedAt ?? now;
    return Math.max(0, Math.floor((until - running.startedAt - running.pausedMs) / 1000));
  },
};

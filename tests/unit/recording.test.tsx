import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useLayoutEffect, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatTime } from "../../src/lib/formatTime";
import { setAccessToken } from "../../src/lib/accessToken";
import { setTransport } from "../../src/lib/native";
import {
  RecordingProvider,
  STATUS_CHECK_INTERVAL_MS,
  SUMMARY_SIGN_IN_ENDED_TEXT,
  SUMMARY_UNTRACKED_TEXT,
  useRecording,
  type RecordingContextType,
  type RecordingState,
} from "../../src/contexts/RecordingContext";
import {
  AIMeetingAssistant,
  convertUISettingsToRecordingSettings,
  getErrorMessage,
  phaseText,
  stopNotice,
} from "../../src/components/meeting/AIMeetingAssistant";
import { runningRecording } from "../../src/contexts/recording/runningRecording";
import { MediaRecorderService } from "../../src/services/mediaRecorder";
import { isActivePath } from "../../src/components/layout/Sidebar";
import { DEFAULT_UI_SETTINGS, parseStoredSettings, RECORDING_SETTINGS_KEY } from "../../src/components/meeting/recordingSettings";
import { ToastProvider } from "../../src/components/ui/toast-provider";
import { FakeRecorder, FakeStream, FakeTrack, stubScreenCapture } from "../support/fake-capture";
import { FakeTransport } from "../support/fake-transport";

const PATH = "/home/u/Documents/VelmoraAI/Recordings/recording_2026-01-01_10-00-00.wav";
const DEVICE = { name: "Monitor of BlackHole_Test", index: 1 };
const WAV = { sample_rate: 0, channels: 2, format: "wav" };
const START_CALLS = [
  "reset_recording_counters",
  "get_default_recording_path",
  "clear_audio_device_cache",
  "get_audio_devices",
  "find_system_audio_device",
  "start_system_audio_recording",
];

let fake: FakeTransport;
let ctx: RecordingContextType;
let capture: ReturnType<typeof stubScreenCapture>;
let queryClient: QueryClient;

function Probe() {
  ctx = useRecording();
  return null;
}

const HANDLERS = {
    reset_recording_counters: () => null,
    get_default_recording_path: () => PATH,
    clear_audio_device_cache: () => null,
    get_audio_devices: () => [DEVICE],
    find_system_audio_device: () => DEVICE,
    start_system_audio_recording: (args: Record<string, unknown>) => args.outputPath,
    pause_system_audio_recording: () => null,
    resume_system_audio_recording: () => null,
    stop_and_upload_system_audio_recording: () => ({ localFilePath: PATH, isSummarizing: true }),
    stop_system_audio_recording: () => ({ localFilePath: PATH, isSummarizing: null }),
    is_system_audio_recording: () => false,
    init_video_recording_save: (args: Record<string, unknown>) => ({ chunk_size: 1048576, path: `/rec/${args.filename}` }),
    append_video_chunks: () => null,
    finalize_video_recording_save: (args: Record<string, unknown>) => `/rec/${args.filename}`,
    combine_audio_video_and_upload: (args: Record<string, unknown>) => ({ localFilePath: `/rec/${args.outputFilename}`, isSummarizing: true }),
};

// The native side as it answers when all goes well.
function restoreHandlers() {
  for (const [cmd, handler] of Object.entries(HANDLERS)) fake.on(cmd, handler);
}

// The meeting page's provider takes up a running recording; the dashboard's does not. A screen
// stop in flight holds the take-up's question back (`asking` false).
async function mount({ takeUpRunning = true, asking = true } = {}) {
  const asked = fake.callsOf("is_system_audio_recording").length;
  render(
    <QueryClientProvider client={queryClient}>
      <RecordingProvider takeUpRunning={takeUpRunning}>
        <Probe />
      </RecordingProvider>
    </QueryClientProvider>,
  );
  await waitFor(() => expect(fake.listenerCount("summarize-status")).toBe(1));
  if (takeUpRunning && asking) await waitFor(() => expect(fake.callsOf("is_system_audio_recording")).toHaveLength(asked + 1));
}

function phase(state: RecordingState): string {
  if (state.isStopping) return "Stopping";
  if (state.isStarting) return "Starting";
  if (state.isRecording) return state.isPaused ? "Paused" : "Recording";
  return "Ready";
}

// The meeting page's panel, and `after` it.
function mountPanel(after?: ReactNode) {
  render(
    <QueryClientProvider client={queryClient}>
      <ToastProvider>
        <RecordingProvider takeUpRunning>
          <Probe />
          <AIMeetingAssistant />
          {after}
        </RecordingProvider>
      </ToastProvider>
    </QueryClientProvider>,
  );
}

type Action = "start" | "start mp4" | "pause" | "resume" | "stop";

async function run(action: Action) {
  await act(async () => {
    const step = {
      start: () => ctx.startSystemAudioRecording(WAV),
      "start mp4": () => ctx.startSystemAudioRecording({ ...WAV, format: "MP4" }, { videoQuality: "1080p", audioSource: "system-default" }),
      pause: () => ctx.pauseSystemAudioRecording(),
      resume: () => ctx.resumeSystemAudioRecording(),
      stop: () => ctx.stopSystemAudioRecording(),
    }[action];
    await step().catch(() => {});
  });
}

// A recording stopped with its uploads: its summary's event is awaited.
async function stopWithSummary() {
  await run("start");
  await run("stop");
}

const fail = (text: string) => () => {
  throw text;
};

beforeEach(() => {
  fake = new FakeTransport(HANDLERS);
  setTransport(fake);
  capture = stubScreenCapture();
  queryClient = new QueryClient();
  runningRecording.ended();
  MediaRecorderService.cleanup();
  MediaRecorderService.updateState({ isRecording: false, isPaused: false, isAudioRecording: false, chunks: [] });
  setAccessToken("token-1");
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  localStorage.removeItem(RECORDING_SETTINGS_KEY);
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  setAccessToken(null);
});

describe("recording state machine", () => {
  // [from, action, set-up of the fake, to, error code, native calls of the action]
  const cases: Array<[string, Action, (f: FakeTransport) => void, string, string | undefined, string[]]> = [
    ["Ready", "start", () => {}, "Recording", undefined, START_CALLS],
    ["Ready", "start", (f) => f.on("get_audio_devices", () => [{ name: "HDMI", index: 0 }]), "Ready", "NO_DEVICES", START_CALLS.slice(0, 5)],
    ["Ready", "start", (f) => f.on("clear_audio_device_cache", fail("down")), "Ready", "DEVICE_NOT_FOUND", START_CALLS.slice(0, 3)],
    ["Ready", "start", (f) => f.on("start_system_audio_recording", fail("Failed to start recording: Already recording")), "Ready", "RECORDING_START_FAILED", START_CALLS],
    ["Ready", "start mp4", () => {}, "Recording", undefined, [...START_CALLS.slice(0, 2), "get_default_recording_path", "start_system_audio_recording"]],
    [
      "Ready",
      "start mp4",
      () => capture.media.getDisplayMedia.mockRejectedValue(new Error("Permission denied")),
      "Ready",
      "RECORDING_START_FAILED",
      START_CALLS.slice(0, 2),
    ],
    ["Recording", "pause", () => {}, "Paused", undefined, ["pause_system_audio_recording"]],
    ["Recording", "pause", (f) => f.on("pause_system_audio_recording", fail("x")), "Recording", "RECORDING_STOP_FAILED", ["pause_system_audio_recording"]],
    ["Paused", "resume", () => {}, "Recording", undefined, ["resume_system_audio_recording"]],
    ["Paused", "resume", (f) => f.on("resume_system_audio_recording", fail("x")), "Paused", "RECORDING_START_FAILED", ["resume_system_audio_recording"]],
    ["Recording", "stop", () => {}, "Ready", undefined, ["stop_and_upload_system_audio_recording"]],
    ["Paused", "stop", () => {}, "Ready", undefined, ["stop_and_upload_system_audio_recording"]],
    // A failed stop keeps a recording that still runs, and drops one that no longer does.
    [
      "Recording",
      "stop",
      (f) => f.on("stop_and_upload_system_audio_recording", fail("busy")).on("is_system_audio_recording", () => true),
      "Recording",
      "RECORDING_STOP_FAILED",
      ["stop_and_upload_system_audio_recording", "is_system_audio_recording"],
    ],
    [
      "Recording",
      "stop",
      (f) => f.on("stop_and_upload_system_audio_recording", fail("Failed to stop recording: Not currently recording")),
      "Ready",
      "RECORDING_STOP_FAILED",
      ["stop_and_upload_system_audio_recording", "is_system_audio_recording"],
    ],
  ];

  it.each(cases)("%s + %s -> %s (%#)", async (from, action, setUp, to, code, calls) => {
    await mount();
    if (from !== "Ready") await run("start");
    if (from === "Paused") await run("pause");
    expect(phase(ctx.recordingState)).toBe(from);
    setUp(fake);
    const before = fake.calls.length;
    await run(action);
    expect(phase(ctx.recordingState)).toBe(to);
    expect(ctx.recordingState.error).toBe(code);
    expect(fake.calls.slice(before).map((c) => c.cmd)).toEqual(calls);
  });

  it("takes the file the start answers, a free name after the asked one where that was taken", async () => {
    fake.on("start_system_audio_recording", () => "/rec/r_2.wav");
    await mount();
    await run("start");
    expect(ctx.recordingState.recordingPath).toBe("/rec/r_2.wav");
  });

  it("sends the start's and the stop's arguments as the native side reads them", async () => {
    await mount();
    await run("start");
    expect(fake.callsOf("start_system_audio_recording")).toEqual([{ outputPath: PATH, settings: WAV }]);
    await run("stop");
    expect(fake.callsOf("stop_and_upload_system_audio_recording")).toEqual([
      {
        storageApiBaseUrl: "http://localhost:8085/api/v1",
        accessToken: "token-1",
        summarizeApiBaseUrl: "http://localhost:8082/api/v1",
        allowSummarize: true,
        allowUploadToStorage: true,
      },
    ]);
    expect(ctx.recordingState.recordingPath).toBe(PATH);
    expect(ctx.summarizingState).toEqual({
      isSummarizing: true,
      status: "SUMMARIZING",
      trackingStatus: { success: false, inProgress: true, finished: false, progress: 0 },
    });
  });

  // The stop uploads under the token of the sign-in that started the recording, none without one.
  it.each([
    ["started without a token", null, null, "stop_system_audio_recording", {}],
    ["started under a sign-in since replaced", "token-1", "token-2", "stop_and_upload_system_audio_recording", { accessToken: "token-1" }],
  ])("a recording %s: the stop's native call", async (_case, startToken, stopToken, cmd, args) => {
    await mount();
    setAccessToken(startToken);
    await run("start");
    setAccessToken(stopToken);
    let stopped;
    await act(async () => {
      stopped = await ctx.stopSystemAudioRecording();
    });
    expect(fake.calls.filter((c) => c.cmd.startsWith("stop_")).map((c) => c.cmd)).toEqual([cmd]);
    expect(fake.callsOf(cmd)[0]).toMatchObject(args);
    expect(phase(ctx.recordingState)).toBe("Ready");
    if (startToken === null) {
      expect(stopped).toEqual({ localFilePath: PATH, outcome: "signedOut", keptFiles: [PATH] });
      expect(ctx.summarizingState.isSummarizing).toBe(false);
    }
  });

  it("keeps a summary event that arrives before the stop's answer", async () => {
    await mount();
    await run("start");
    fake.on("stop_and_upload_system_audio_recording", () => {
      fake.emit("summarize-status", { error: "Summarize API upload failed: Server error. Please try again later.", status: "FAILED" });
      return { localFilePath: PATH, isSummarizing: true };
    });
    await run("stop");
    expect(ctx.summarizingState).toEqual({
      isSummarizing: false,
      status: "FAILED",
      error: "Summarize API upload failed: Server error. Please try again later.",
      data: undefined,
    });
  });

  it("throws outside a provider", () => {
    function Outside() {
      useRecording();
      return null;
    }
    expect(() => render(<Outside />)).toThrow("useRecording must be used within a RecordingProvider");
  });
});

describe("screen recordings, failed stops and the take-up on return", () => {
  const T0 = Date.UTC(2026, 0, 1, 10, 0, 0);
  const at = (seconds: number) => vi.spyOn(Date, "now").mockReturnValue(T0 + seconds * 1000);

  async function startScreen() {
    await mount();
    await run("start mp4");
    expect(ctx.recordingState).toMatchObject({ isRecording: true, isVideoRecording: true });
    FakeRecorder.last!.deliver("chunk-0");
  }

  const VIDEO = expect.stringMatching(/^\/rec\/recording-[-\dT_]+\.webm$/);
  // [case, set-up of the fake, what the panel shows then, local files named]
  const failedStops: Array<[string, (f: FakeTransport) => void, string, unknown[]]> = [
    ["the hand-over fails", (f) => f.on("finalize_video_recording_save", fail("Video file was created but is empty")), "Ready", [PATH]],
    [
      "the sound's stop fails while it still records",
      (f) => f.on("stop_and_upload_system_audio_recording", fail("busy")).on("is_system_audio_recording", () => true),
      "Recording",
      [VIDEO],
    ],
    ["the sound's stop fails and nothing records", (f) => f.on("stop_and_upload_system_audio_recording", fail("Not currently recording")), "Ready", [VIDEO]],
  ];

  it.each(failedStops)("after a failed stop (%s) the panel shows what runs, and the next action works", async (_case, setUp, shown, kept) => {
    await startScreen();
    setUp(fake);
    await run("stop");
    expect(phase(ctx.recordingState)).toBe(shown);
    expect(ctx.recordingState).toMatchObject({ error: "RECORDING_STOP_FAILED", isVideoRecording: false, keptFiles: kept });
    expect(MediaRecorderService.isCapturing()).toBe(false);
    restoreHandlers();
    if (shown === "Recording") {
      // Only the sound still records: STOP ends it as an audio recording, under the screen start's sign-in.
      fake.on("is_system_audio_recording", () => true);
      await run("stop");
      expect(fake.callsOf("stop_and_upload_system_audio_recording").at(-1)).toMatchObject({ allowSummarize: true, accessToken: "token-1" });
      expect(phase(ctx.recordingState)).toBe("Ready");
    } else {
      await run("start mp4");
      expect(phase(ctx.recordingState)).toBe("Recording");
    }
    expect(ctx.recordingState.error).toBeUndefined();
    expect(ctx.recordingState.keptFiles).toBeUndefined();
  });

  it("the sound a failed screen stop left recording uploads under its own sign-in, not the last audio recording's", async () => {
    await mount();
    setAccessToken("token-a");
    await run("start");
    await run("stop");
    setAccessToken(null);
    setAccessToken("token-b");
    await run("start mp4");
    FakeRecorder.last!.deliver("chunk-0");
    fake.on("stop_and_upload_system_audio_recording", fail("busy")).on("is_system_audio_recording", () => true);
    await run("stop");
    restoreHandlers();
    fake.on("is_system_audio_recording", () => true);
    await run("stop");
    expect(fake.callsOf("stop_and_upload_system_audio_recording").at(-1)).toMatchObject({ allowSummarize: true, accessToken: "token-b" });
    expect(phase(ctx.recordingState)).toBe("Ready");
  });

  // [mode, paused when the page is left]
  it.each([
    ["start", false],
    ["start", true],
    ["start mp4", false],
    ["start mp4", true],
  ] as const)("%s, left (paused: %s) and taken up on return: the clock and the mode go on", async (start, paused) => {
    const screen = start === "start mp4";
    at(0);
    await mount();
    await run(start);
    if (screen) FakeRecorder.last!.deliver("chunk-0");
    at(10);
    if (paused) await run("pause");
    at(65);
    cleanup();
    fake.on("is_system_audio_recording", () => true);
    await mount();
    await waitFor(() => expect(ctx.recordingState.isRecording).toBe(true));
    expect(ctx.recordingState).toMatchObject({ recordingTime: paused ? 10 : 65, isPaused: paused, isVideoRecording: screen });
    if (paused) await run("resume");
    await run("stop");
    expect(phase(ctx.recordingState)).toBe("Ready");
    // A screen recording is saved, joined and uploaded as the MP4; its sound alone is never summarized.
    expect(fake.callsOf("combine_audio_video_and_upload")).toHaveLength(screen ? 1 : 0);
    expect(fake.callsOf("stop_and_upload_system_audio_recording")).toEqual([expect.objectContaining({ allowSummarize: !screen })]);
    expect(MediaRecorderService.isCapturing()).toBe(false);
  });

  it("a new START while the last stop is under way waits for its sound to end, then runs untouched by it", async () => {
    await startScreen();
    const first = { screen: capture.screen };
    let soundStopped!: () => void;
    let handedOver!: () => void;
    fake.on("stop_and_upload_system_audio_recording", () => new Promise((answer) => (soundStopped = () => answer({ localFilePath: PATH }))));
    fake.on("init_video_recording_save", () => new Promise((answer) => (handedOver = () => answer({ chunk_size: 1, path: "/rec/x" }))));
    let firstStop!: Promise<unknown>;
    act(() => {
      firstStop = ctx.stopSystemAudioRecording();
    });
    await waitFor(() => expect(soundStopped).toBeDefined());
    // The meeting page is left and shown afresh, and START pressed on it at once.
    cleanup();
    const second = { screen: new FakeTrack("video"), microphone: new FakeTrack("audio") };
    capture.media.getDisplayMedia.mockResolvedValueOnce(new FakeStream([second.screen]));
    capture.media.getUserMedia.mockResolvedValueOnce(new FakeStream([second.microphone]));
    await mount({ asking: false });
    let secondStart!: Promise<void>;
    act(() => {
      secondStart = ctx.startSystemAudioRecording({ ...WAV, format: "mp4" }, { videoQuality: "1080p", audioSource: "system-default" });
    });
    await act(async () => {});
    expect(phase(ctx.recordingState)).toBe("Starting");
    expect(fake.callsOf("start_system_audio_recording")).toHaveLength(1);
    await act(async () => {
      soundStopped();
      await secondStart;
    });
    expect(phase(ctx.recordingState)).toBe("Recording");
    // The new recording pauses and resumes while the first one's video is handed over.
    FakeRecorder.last!.deliver("new-0");
    await run("pause");
    await run("resume");
    await waitFor(() => expect(FakeRecorder.last!.state).toBe("recording"));
    FakeRecorder.last!.deliver("new-1");
    restoreHandlers();
    await act(async () => {
      handedOver();
      await firstStop;
    });
    expect(first.screen.stopped).toBe(true);
    expect(second.screen.stopped || second.microphone.stopped).toBe(false);
    expect(MediaRecorderService.isCapturing()).toBe(true);
    expect(runningRecording.current()).not.toBeNull();

    await run("stop");
    expect(phase(ctx.recordingState)).toBe("Ready");
    expect(ctx.recordingState.error).toBeUndefined();
    expect(second.screen.stopped).toBe(true);
    // Each join has its own recording's video and time spans.
    const decoded = fake.callsOf("append_video_chunks").map((b) => (b.chunks as Uint8Array[]).map((c) => new TextDecoder().decode(c)));
    expect(decoded).toEqual([["chunk-0", "last"], ["new-0", "last"], ["new-1", "last"]]);
    const joins = fake.callsOf("combine_audio_video_and_upload");
    expect(joins.map((j) => (j.videoSegments as unknown[]).length)).toEqual([1, 2]);
    expect(joins.map((j) => ((j.laterVideoPaths as unknown[]) ?? []).length)).toEqual([0, 1]);
  });

  it("the dashboard's provider never takes up a running recording", async () => {
    await startScreen();
    cleanup();
    fake.on("is_system_audio_recording", () => true);
    const asked = fake.callsOf("is_system_audio_recording").length;
    await mount({ takeUpRunning: false });
    await act(async () => {});
    expect(phase(ctx.recordingState)).toBe("Ready");
    expect(fake.callsOf("is_system_audio_recording")).toHaveLength(asked);
    expect(MediaRecorderService.isCapturing()).toBe(true);
  });

  // [case, start, set-up before the start, outcome, notice]
  it.each([
    ["audio, signed in", "start", () => {}, "uploaded", `Recording saved; upload started. Time duration: 00:07. File URL: ${PATH}`],
    [
      "audio, signed out",
      "start",
      () => setAccessToken(null),
      "signedOut",
      `Recording saved; upload skipped because no one is signed in. Time duration: 00:07. File URL: ${PATH}`,
    ],
    ["screen, joined", "start mp4", () => {}, "uploaded", /^Recording saved; upload started\. .* File URL: \/rec\/combined-recording-[-\dT_]+\.mp4$/],
    [
      "screen, join failed",
      "start mp4",
      () => fake.on("combine_audio_video_and_upload", fail("FFmpeg failed with exit code 1")),
      "joinFailed",
      new RegExp(
        "^Recording saved; upload skipped because the video and the sound could not be joined\\. Time duration: 00:07\\. " +
          `Files kept: /rec/recording-[-\\dT_]+\\.webm, ${PATH}$`,
      ),
    ],
  ] as const)("the stop notice of %s says what happened", async (_case, start, setUp, outcome, notice) => {
    await mount();
    setUp();
    await run(start);
    if (start === "start mp4") FakeRecorder.last!.deliver("chunk-0");
    let stopped;
    await act(async () => {
      stopped = await ctx.stopSystemAudioRecording();
    });
    expect(stopped).toMatchObject({ outcome });
    expect(stopNotice(stopped!, "00:07")).toMatch(notice);
  });
});

describe("the panel's pause button", () => {
  // [case, format, the button pressed twice, its native command]
  it.each([
    ["PAUSE twice, screen", "mp4", "PAUSE", "pause_system_audio_recording"],
    ["RESUME twice, screen", "mp4", "RESUME", "resume_system_audio_recording"],
    ["PAUSE twice, audio", "wav", "PAUSE", "pause_system_audio_recording"],
    ["RESUME twice, audio", "wav", "RESUME", "resume_system_audio_recording"],
  ])("%s at once: the button waits, one native call, no error", async (_case, format, press, cmd) => {
    localStorage.setItem(RECORDING_SETTINGS_KEY, JSON.stringify({ ...DEFAULT_UI_SETTINGS, format }));
    mountPanel();
    const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
    await screen.findByText(format.toUpperCase());
    fireEvent.click(button("START"));
    await screen.findByRole("button", { name: "PAUSE" });
    if (press === "RESUME") {
      fireEvent.click(button("PAUSE"));
      await screen.findByRole("button", { name: "RESUME" });
    }
    let answer!: () => void;
    fake.on(cmd, () => new Promise((done) => (answer = () => done(null))));
    fireEvent.click(button(press));
    fireEvent.click(button(press));
    expect(button(press).disabled).toBe(true);
    await waitFor(() => expect(answer).toBeDefined());
    act(() => answer());
    await screen.findByRole("button", { name: press === "PAUSE" ? "RESUME" : "PAUSE" });
    expect(fake.callsOf(cmd)).toHaveLength(1);
    expect(ctx.recordingState).toMatchObject({ isPaused: press === "PAUSE", isSwitchingPause: false, error: undefined });
    expect(screen.queryByText(/Failed to/)).toBeNull();
  });
});

describe("a completed summary", () => {
  it("marks the cached recording lists stale and leaves the other lists as they are", async () => {
    const list = ["recordings", "all", { limit: 10, skip: 0 }];
    queryClient.setQueryData(list, { items: [], total: 0 });
    queryClient.setQueryData(["folders", {}], { items: [] });
    const answer = { data: { success: true, inProgress: false, finished: true, progress: 100 } };
    vi.stubGlobal("fetch", vi.fn(async () => ({ ok: true, status: 200, json: async () => answer })));
    await mount();
    expect(queryClient.getQueryState(list)?.isInvalidated).toBe(false);
    await stopWithSummary();
    act(() => fake.emit("summarize-status", { status: "SUMMARIZING", data: { statusConvert: { isConverting: true, trackingKey: "k-1" } } }));
    await waitFor(() => expect(ctx.summarizingState.status).toBe("COMPLETED"));
    expect(queryClient.getQueryState(list)?.isInvalidated).toBe(true);
    expect(queryClient.getQueryState(["folders", {}])?.isInvalidated).toBe(false);
  });

  it.each([
    ["blank", { statusConvert: { isConverting: true, trackingKey: "" } }],
    ["only white space", { statusConvert: { isConverting: true, trackingKey: "  " } }],
    ["missing", { statusConvert: { isConverting: true } }],
    ["without its record", undefined],
  ])("a summary answer whose tracking key is %s is a failed summary, and nothing is asked", async (_case, data) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const asked = vi.fn();
    vi.stubGlobal("fetch", asked);
    await mount();
    await stopWithSummary();
    act(() => fake.emit("summarize-status", { status: "SUMMARIZING", data }));
    expect(ctx.summarizingState).toMatchObject({ isSummarizing: false, status: "FAILED", error: SUMMARY_UNTRACKED_TEXT });
    await vi.advanceTimersByTimeAsync(STATUS_CHECK_INTERVAL_MS * 2);
    expect(asked).not.toHaveBeenCalled();
    expect(ctx.summarizingState.status).toBe("FAILED");
  });

  it.each([
    ["the user signs out", [null]],
    ["another user signs in", [null, "token-2"]],
  ])("a chain of checks asks nothing once its sign-in has ended (%s)", async (_case, tokens) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const running = { data: { success: false, inProgress: true, finished: false, progress: 40 } };
    const asked = vi.fn(async (_url: string, _init: RequestInit) => ({ ok: true, status: 200, json: async () => running }));
    vi.stubGlobal("fetch", asked);
    await mount();
    await stopWithSummary();
    act(() => fake.emit("summarize-status", { status: "SUMMARIZING", data: { statusConvert: { isConverting: true, trackingKey: "k-3" } } }));
    await waitFor(() => expect(ctx.summarizingState.trackingStatus?.progress).toBe(40));
    act(() => tokens.forEach((token) => setAccessToken(token)));
    await vi.advanceTimersByTimeAsync(STATUS_CHECK_INTERVAL_MS * 3);
    expect(asked).toHaveBeenCalledTimes(1);
    expect(new Headers(asked.mock.calls[0][1].headers).get("Authorization")).toBe("Bearer token-1");
    await waitFor(() =>
      expect(ctx.summarizingState).toMatchObject({ isSummarizing: false, status: "FAILED", error: SUMMARY_SIGN_IN_ENDED_TEXT }),
    );
  });

  // The event names no recording: it is followed only while every summary awaited is the current
  // sign-in's, or while the current sign-in awaits one it asked for since it signed in. [case,
  // followed, the uploads in turn, each under its token, and the sign-in after them ("stays": the
  // last uploader's, else a sign-out and that sign-in)]
  it.each([
    ["the sign-in that uploaded it", true, ["token-1"], "token-1"],
    ["a later sign-in, with no summary of its own", false, ["token-1"], "token-2"],
    ["a later sign-in, with one of its own awaited too from before it signed in again", false, ["token-1", "token-2"], "token-2"],
    // The earlier sign-in's event never came.
    ["a later sign-in that has asked for one of its own since it signed in", true, ["token-1", "token-2"], "stays"],
  ])("a summary event that comes under %s is followed: %s", async (_case, followed, uploads, current) => {
    const running = { data: { success: false, inProgress: true, finished: false, progress: 40 } };
    const asked = vi.fn(async () => ({ ok: true, status: 200, json: async () => running }));
    vi.stubGlobal("fetch", asked);
    await mount();
    for (const token of uploads) {
      setAccessToken(token);
      await run("start");
      await run("stop");
    }
    if (current !== "stays") {
      setAccessToken(null);
      setAccessToken(current);
    }
    act(() => fake.emit("summarize-status", { status: "SUMMARIZING", data: { statusConvert: { isConverting: true, trackingKey: "k-9" } } }));
    if (followed) {
      await waitFor(() => expect(ctx.summarizingState.trackingStatus?.progress).toBe(40));
    } else {
      await act(async () => {});
      expect(ctx.summarizingState.data).toBeUndefined();
      expect(asked).not.toHaveBeenCalled();
    }
  });

  // The page is left while the chain's first check is under way or while it waits for the next, or
  // a new recording empties the state: the chain goes on to its end and marks the lists stale.
  it.each(["left during a check", "left between checks", "a new start"])(
    "a chain of checks completes after the summary state is gone (%s) and marks the lists stale",
    async (gone) => {
      vi.useFakeTimers({ shouldAdvanceTime: true });
      const list = ["recordings", "all", { limit: 10, skip: 0 }];
      queryClient.setQueryData(list, { items: [], total: 0 });
      const answers = [
        { data: { success: false, inProgress: true, finished: false, progress: 40 } },
        { data: { success: true, inProgress: false, finished: true, progress: 100 } },
      ];
      let release = () => {};
      const held = new Promise<void>((resolve) => (release = resolve));
      const asked = vi.fn(async () => {
        if (asked.mock.calls.length === 1 && gone === "left during a check") await held;
        return { ok: true, status: 200, json: async () => answers[asked.mock.calls.length - 1] };
      });
      vi.stubGlobal("fetch", asked);
      await mount();
      await stopWithSummary();
      act(() => fake.emit("summarize-status", { status: "SUMMARIZING", data: { statusConvert: { isConverting: true, trackingKey: "k-2" } } }));
      await waitFor(() => expect(asked).toHaveBeenCalledTimes(1));
      if (gone === "a new start") {
        await waitFor(() => expect(ctx.summarizingState.trackingStatus?.progress).toBe(40));
        await run("start");
      } else {
        if (gone === "left between checks") await waitFor(() => expect(ctx.summarizingState.trackingStatus?.progress).toBe(40));
        cleanup();
        release();
      }
      await vi.advanceTimersByTimeAsync(STATUS_CHECK_INTERVAL_MS);
      await vi.waitFor(() => expect(asked).toHaveBeenCalledTimes(2));
      await vi.waitFor(() => expect(queryClient.getQueryState(list)?.isInvalidated).toBe(true));
      await vi.advanceTimersByTimeAsync(STATUS_CHECK_INTERVAL_MS * 3);
      expect(asked).toHaveBeenCalledTimes(2);
      // The new recording's summary state is not the old chain's to write.
      if (gone === "a new start") expect(ctx.summarizingState).toEqual({});
    },
  );
});

describe("stored settings", () => {
  const stored = { ...DEFAULT_UI_SETTINGS, format: "mp3", videoQuality: "4k", extra: 1 };
  it.each([
    [null, DEFAULT_UI_SETTINGS],
    ["", DEFAULT_UI_SETTINGS],
    ["{not json", DEFAULT_UI_SETTINGS],
    ["null", DEFAULT_UI_SETTINGS],
    ["[1,2]", DEFAULT_UI_SETTINGS],
    ['"wav"', DEFAULT_UI_SETTINGS],
    ['{"format":"mp4"}', DEFAULT_UI_SETTINGS],
    [JSON.stringify({ ...DEFAULT_UI_SETTINGS, noiseReduction: "yes" }), DEFAULT_UI_SETTINGS],
    [JSON.stringify(stored), stored],
  ])("%j reads as %j", (text, expected) => {
    expect(parseStoredSettings(text)).toEqual(expected);
  });

  // START pressed as the panel first shows, before any of its effects has run.
  it.each([
    ["mp4", true, "wav"],
    ["mp3", false, "mp3"],
  ])("a START pressed at once records in the stored format %s (video: %s, native sound in %s)", async (format, video, sound) => {
    localStorage.setItem(RECORDING_SETTINGS_KEY, JSON.stringify({ ...DEFAULT_UI_SETTINGS, format }));
    function PressStartAtOnce() {
      useLayoutEffect(() => screen.getByRole("button", { name: "START" }).click(), []);
      return null;
    }
    mountPanel(<PressStartAtOnce />);
    await waitFor(() => expect(ctx.recordingState.isRecording).toBe(true));
    expect(ctx.recordingState.isVideoRecording).toBe(video);
    expect(fake.callsOf("start_system_audio_recording")).toEqual([expect.objectContaining({ settings: expect.objectContaining({ format: sound }) })]);
  });

  it.each([
    ["system-default", "4k", "wav", { sample_rate: 0, channels: 2, format: "wav" }],
    ["microphone", "720p", "wav", { sample_rate: 22050, channels: 2, format: "wav" }],
    ["speakers", "4k", "mp4", { sample_rate: 48000, channels: 2, format: "mp4" }],
    ["both", "1440p", "mp3", { sample_rate: 44100, channels: 2, format: "mp3" }],
    ["microphone", "1080p", "flac", { sample_rate: 44100, channels: 2, format: "wav" }],
  ])("%s, %s, %s converts to %j", (audioSource, videoQuality, format, expected) => {
    expect(convertUISettingsToRecordingSettings({ ...DEFAULT_UI_SETTINGS, audioSource, videoQuality, format })).toEqual(expected);
  });
});

describe("elapsed time", () => {
  it.each([
    [0, "00:00"],
    [59, "00:59"],
    [65, "01:05"],
    [3725, "62:05"],
    [5999, "99:59"],
    [6000, "100:00"],
  ])("%i s reads %s", (seconds, text) => {
    expect(formatTime(seconds)).toBe(text);
  });
});

describe("panel and frame texts", () => {
  it.each([
    [0, "Processing audio..."],
    [29, "Processing audio..."],
    [30, "Generating summary..."],
    [69, "Generating summary..."],
    [70, "Finalizing..."],
    [89, "Finalizing..."],
    [90, "Almost done..."],
  ])("progress %i reads %s", (progress, text) => {
    expect(phaseText(progress)).toBe(text);
  });

  it.each([
    ["NO_DEVICES", "No audio devices found. Please install a virtual audio device like BlackHole (macOS) or VB-Audio Cable (Windows)."],
    ["RECORDING_STOP_FAILED", "Failed to stop recording. The recording may have been interrupted."],
    ["SOMETHING_ELSE", 'An unknown error occurred during recording: "SOMETHING_ELSE"'],
    ["toString", 'An unknown error occurred during recording: "toString"'],
    [undefined, "An unknown error occurred during recording."],
  ])("code %j shows %s", (code, message) => {
    expect(getErrorMessage(code)).toBe(message);
  });

  it.each([
    ["/", "/dashboard", false],
    ["/dashboard", "/dashboard", true],
    ["/DashBoard/", "/dashboard", true],
    ["/dashboard/x", "/dashboard", true],
    ["/dashboards", "/dashboard", false],
    ["/meeting", "/dashboard", false],
  ])("path %s makes the entry %s active: %s", (path, to, active) => {
    expect(isActivePath(path, to)).toBe(active);
  });
});

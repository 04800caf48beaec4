import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { setAccessToken } from "../../src/lib/accessToken";
import { setTransport } from "../../src/lib/native";
import { BATCH_SIZE, getSupportedMimeType, MediaRecorderService } from "../../src/services/mediaRecorder";
import { wallClockMs } from "../../src/services/mediaRecorder/utils";
import { generateRecordingOptions, systemAudioAvailability, VideoRecorderService } from "../../src/services/videoRecorder";
import { FakeRecorder, stubScreenCapture, type FakeTrack } from "../support/fake-capture";
import { FakeTransport } from "../support/fake-transport";

let fake: FakeTransport;
let screen: FakeTrack;
let microphone: FakeTrack;
let media: ReturnType<typeof stubScreenCapture>["media"];

function nativeSide() {
  const saved: number[][] = [];
  return {
    saved,
    transport: new FakeTransport({
      get_default_recording_path: () => "/rec/audio.wav",
      start_system_audio_recording: () => null,
      pause_system_audio_recording: () => null,
      resume_system_audio_recording: () => null,
      stop_and_upload_system_audio_recording: () => ({ localFilePath: "/rec/audio.wav", isSummarizing: null }),
      init_video_recording_save: (args) => ({ chunk_size: 1048576, path: `/rec/${args.filename}` }),
      append_video_chunks: (args) => {
        for (const chunk of args.chunks as Uint8Array[]) saved.push([...chunk]);
        return null;
      },
      finalize_video_recording_save: (args) => {
        if (saved.length === 0) throw "Video file was created but is empty";
        return `/rec/${args.filename}`;
      },
      combine_audio_video_and_upload: (args) => ({
        localFilePath: `/rec/${args.outputFilename}`,
        isSummarizing: true,
      }),
    }),
  };
}

beforeEach(() => {
  const native = nativeSide();
  fake = native.transport;
  setTransport(fake);
  setAccessToken("token-1");
  ({ screen, microphone, media } = stubScreenCapture());
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  MediaRecorderService.cleanup();
  MediaRecorderService.updateState({ isRecording: false, isPaused: false, isAudioRecording: false, chunks: [] });
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  setAccessToken(null);
});

async function startWithChunks(count: number) {
  await MediaRecorderService.startRecording();
  await vi.waitFor(() => expect(MediaRecorderService.getState().isRecording).toBe(true));
  for (let i = 0; i < count; i++) FakeRecorder.last!.deliver(`chunk-${i}`);
}

// Runs `body` with the screen's frames counted by the page's counter, `show(n)` setting how many it
// has seen, and its timers under the test's hand.
async function withFramesCounted(body: (show: (frames: number) => void, counted: Mock) => Promise<void>) {
  let shown = 0;
  const counted = vi.fn(() => ({ totalVideoFrames: shown }));
  Object.defineProperty(HTMLVideoElement.prototype, "getVideoPlaybackQuality", { value: counted, configurable: true });
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  try {
    await body((frames) => (shown = frames), counted);
  } finally {
    vi.useRealTimers();
    delete (HTMLVideoElement.prototype as { getVideoPlaybackQuality?: unknown }).getVideoPlaybackQuality;
  }
}

describe("MediaRecorderService", () => {
  it.each([
    [25, [10, 10, 5]],
    [10, [10]],
    [1, [1]],
  ])("hands over %i chunks in batches %j", async (delivered, sizes) => {
    await startWithChunks(delivered - 1);
    await MediaRecorderService.stopRecording();
    const batches = fake.callsOf("append_video_chunks");
    expect(batches.map((b) => (b.chunks as Uint8Array[]).length)).toEqual(sizes);
    expect(batches.map((b) => b.batchIndex)).toEqual(sizes.map((_, i) => i));
    expect(batches.map((b) => b.totalBatches)).toEqual(sizes.map(() => sizes.length));
    expect(new Set(batches.map((b) => b.filename)).size).toBe(1);
    expect(BATCH_SIZE).toBe(10);
  });

  it("stops the native audio, saves the chunks in order and joins them with the sound, on one clock", async () => {
    await startWithChunks(2);
    const answer = await MediaRecorderService.stopRecording();
    // The shell hears of the stop before the native sound ends, and of its end after the join.
    const commands = fake.commands().map((c) => (c.cmd === "recording_stop_under_way" ? `${c.cmd} ${c.args.underWay}` : c.cmd));
    expect(commands.filter((c) => !c.startsWith("get_default"))).toEqual([
      "start_system_audio_recording",
      "recording_stop_under_way true",
      "stop_and_upload_system_audio_recording",
      "init_video_recording_save",
      "append_video_chunks",
      "finalize_video_recording_save",
      "combine_audio_video_and_upload",
      "recording_stop_under_way false",
    ]);
    const chunks = fake.callsOf("append_video_chunks")[0].chunks as Uint8Array[];
    expect(chunks.map((c) => new TextDecoder().decode(c))).toEqual(["chunk-0", "chunk-1", "last"]);
    const [audioStop] = fake.callsOf("stop_and_upload_system_audio_recording");
    expect(audioStop).toMatchObject({ allowSummarize: false, allowUploadToStorage: false, accessToken: "token-1" });
    const [join] = fake.callsOf("combine_audio_video_and_upload");
    expect(join.videoPath).toMatch(/^\/rec\/recording-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d(_\d+)?\.webm$/);
    expect(join.audioPath).toBe("/rec/audio.wav");
    expect(join.outputFilename).toMatch(/^combined-recording-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d(_\d+)?\.mp4$/);
    const [[start, end]] = join.videoSegments as [number, number][];
    expect(end).toBeGreaterThanOrEqual(start);
    expect(Math.abs(start - Date.now())).toBeLessThan(60_000);
    expect(answer).toEqual({ localFilePath: `/rec/${join.outputFilename}`, isSummarizing: true });
    expect(screen.stopped && microphone.stopped).toBe(true);
  });

  it.each([
    ["video/mp4 only", ["video/mp4"], "video/mp4"],
    ["the preferred type", ["video/webm", "video/mp4"], "video/webm"],
    ["the first of the list", ["video/webm;codecs=vp8,opus", "video/mp4"], "video/webm;codecs=vp8,opus"],
    ["nothing", [], "video/webm"],
  ])("chooses the recorder type when the web view supports %s", (_name, supported, chosen) => {
    FakeRecorder.supported = new Set(supported);
    expect(getSupportedMimeType("video/webm")).toBe(chosen);
  });

  it("records MP4 when that is all the recorder takes, and still names the file .webm", async () => {
    await startWithChunks(1);
    expect(FakeRecorder.last!.options).toEqual({ videoBitsPerSecond: 2500000, audioBitsPerSecond: 128000, mimeType: "video/mp4" });
    await MediaRecorderService.stopRecording();
    expect(fake.callsOf("init_video_recording_save")[0].filename).toMatch(/\.webm$/);
  });

  it("refuses pause, resume and stop where they do not apply", async () => {
    await expect(MediaRecorderService.pauseRecording()).rejects.toThrow("No active recording to pause");
    await expect(MediaRecorderService.resumeRecording()).rejects.toThrow("No active recording to resume");
    await expect(MediaRecorderService.stopRecording()).rejects.toThrow("No active recording to stop");
    await startWithChunks(0);
    await expect(MediaRecorderService.resumeRecording()).rejects.toThrow("Recording is not paused");
    await MediaRecorderService.pauseRecording();
    await expect(MediaRecorderService.pauseRecording()).rejects.toThrow("Recording is already paused");
    await MediaRecorderService.resumeRecording();
    expect(fake.calls.map((c) => c.cmd)).toContain("resume_system_audio_recording");
    await MediaRecorderService.stopRecording();
    const [join] = fake.callsOf("combine_audio_video_and_upload");
    expect((join.videoSegments as unknown[]).length).toBe(2);
  });

  it.each([
    ["resumed, then stopped", true],
    ["stopped while paused", false],
  ])("a pause ends the stretch's recorder; each stretch is its own file, joined in order (%s)", async (_name, resume) => {
    await startWithChunks(2);
    const first = FakeRecorder.last!;
    await MediaRecorderService.pauseRecording();
    // The stretch's last chunk came before the pause ended it; the native audio paused after it.
    expect(first.state).toBe("inactive");
    expect(MediaRecorderService.getState().isPaused).toBe(true);
    expect(fake.calls.map((c) => c.cmd).at(-1)).toBe("pause_system_audio_recording");
    if (resume) {
      await MediaRecorderService.resumeRecording();
      const second = FakeRecorder.last!;
      expect(second).not.toBe(first);
      expect(second.stream).toBe(first.stream);
      await vi.waitFor(() => expect(second.state).toBe("recording"));
      second.deliver("after-0");
    }
    await MediaRecorderService.stopRecording();
    const saves = fake.callsOf("init_video_recording_save").map((c) => c.filename as string);
    const batches = fake.callsOf("append_video_chunks");
    const decoded = batches.map((b) => (b.chunks as Uint8Array[]).map((c) => new TextDecoder().decode(c)));
    const [join] = fake.callsOf("combine_audio_video_and_upload");
    expect(join.videoPath).toBe(`/rec/${saves[0]}`);
    if (resume) {
      expect(saves[1]).toBe(saves[0].replace(/\.webm$/, "-2.webm"));
      expect(decoded).toEqual([["chunk-0", "chunk-1", "last"], ["after-0", "last"]]);
      expect(join.laterVideoPaths).toEqual([`/rec/${saves[1]}`]);
      expect((join.videoSegments as [number, number][]).length).toBe(2);
    } else {
      expect(decoded).toEqual([["chunk-0", "chunk-1", "last"]]);
      expect(join.laterVideoPaths).toBeUndefined();
      expect((join.videoSegments as [number, number][]).length).toBe(1);
    }
    for (const [start, end] of join.videoSegments as [number, number][]) expect(end).toBeGreaterThanOrEqual(start);
    // Each chunk's arrival, with the size of its stretch's file up to its end, inside the stretch's span.
    const chunkTimes = join.videoChunkTimes as [number, number][][];
    expect(chunkTimes.map((stretch) => stretch.map(([bytes]) => bytes))).toEqual(resume ? [[7, 14, 18], [7, 11]] : [[7, 14, 18]]);
    chunkTimes.forEach((stretch, k) => {
      const [start, end] = (join.videoSegments as [number, number][])[k];
      for (const [, at] of stretch) expect(at >= start && at <= end).toBe(true);
    });
    expect(screen.stopped).toBe(true);
  });

  it("counts the screen's frames on a timer while each stretch records, never per chunk, and sends them per stretch", async () => {
    await withFramesCounted(async (show, counted) => {
      await startWithChunks(0);
      for (const frames of [15, 30]) {
        show(frames);
        vi.advanceTimersByTime(500);
      }
      const calls = counted.mock.calls.length;
      for (let i = 0; i < 5; i++) FakeRecorder.last!.deliver(`chunk-${i}`);
      expect(counted.mock.calls.length).toBe(calls);
      await MediaRecorderService.pauseRecording();
      show(45);
      vi.advanceTimersByTime(1000);
      await MediaRecorderService.resumeRecording();
      await vi.waitFor(() => expect(FakeRecorder.last!.state).toBe("recording"));
      FakeRecorder.last!.deliver("after-0");
      show(60);
      vi.advanceTimersByTime(500);
      await MediaRecorderService.stopRecording();
      const after = counted.mock.calls.length;
      vi.advanceTimersByTime(5000);
      expect(counted.mock.calls.length).toBe(after);

      // From each stretch's start to its end, and nothing counted while paused.
      const [join] = fake.callsOf("combine_audio_video_and_upload");
      const frameTimes = join.videoFrameTimes as [number, number][][];
      expect(frameTimes.map((stretch) => stretch.map(([frames]) => frames))).toEqual([
        [0, 15, 30, 30],
        [45, 60, 60],
      ]);
      frameTimes.forEach((stretch, k) => {
        const [start, end] = (join.videoSegments as [number, number][])[k];
        for (const [, at] of stretch) expect(at >= start && at <= end).toBe(true);
      });
    });
  });

  it.each([
    ["its start event, those noted while it was awaited dropped", true, [8, 20, 20]],
    ["the ask, when its start event never comes", false, [3, 5, 20, 20]],
  ])("takes a stretch's first frame count where its span starts: at %s", async (_name, started, counts) => {
    await withFramesCounted(async (show) => {
      FakeRecorder.holdStart = true;
      show(3);
      await MediaRecorderService.startRecording();
      show(5);
      vi.advanceTimersByTime(500);
      if (started) {
        show(8);
        FakeRecorder.last!.onstart!();
      }
      FakeRecorder.last!.deliver("chunk-0");
      show(20);
      vi.advanceTimersByTime(500);
      await MediaRecorderService.stopRecording();

      const [join] = fake.callsOf("combine_audio_video_and_upload");
      const [frameTimes] = join.videoFrameTimes as [number, number][][];
      expect(frameTimes.map(([frames]) => frames)).toEqual(counts);
      expect(frameTimes[0][1]).toBe((join.videoSegments as [number, number][])[0][0]);
    });
  });

  it("a refused screen capture fails the start before the native audio starts, and holds nothing", async () => {
    media.getDisplayMedia.mockRejectedValue(new DOMException("Permission denied", "NotAllowedError"));
    await expect(MediaRecorderService.startRecording()).rejects.toThrow("Permission denied");
    expect(fake.callsOf("start_system_audio_recording")).toEqual([]);
    expect(MediaRecorderService.getState()).toMatchObject({ isRecording: false, isAudioRecording: false });
    expect(MediaRecorderService.getState().error).toMatch(/^Failed to start recording: .*Permission denied/);
  });

  it("a refused microphone leaves the screen alone in the recording", async () => {
    media.getUserMedia.mockRejectedValue(new Error("no microphone"));
    await startWithChunks(0);
    expect(FakeRecorder.last!.stream.getTracks()).toEqual([screen]);
  });

  it("a recorder that delivered nothing fails the stop with the native text, names the WAV and releases the capture", async () => {
    await startWithChunks(0);
    FakeRecorder.last!.finalChunk = null;
    const failure = MediaRecorderService.stopRecording();
    await expect(failure).rejects.toThrow("Failed to save video recording: Video file was created but is empty");
    await expect(failure).rejects.toMatchObject({ keptFiles: ["/rec/audio.wav"] });
    expect(screen.stopped).toBe(true);
    expect(MediaRecorderService.isCapturing()).toBe(false);
    expect(fake.callsOf("combine_audio_video_and_upload")).toEqual([]);
  });

  it("a hand-over that fails in a later stretch names the files finished before it", async () => {
    await startWithChunks(1);
    await MediaRecorderService.pauseRecording();
    await MediaRecorderService.resumeRecording();
    FakeRecorder.last!.deliver("after the pause");
    fake.on("finalize_video_recording_save", (args) => {
      if (String(args.filename).endsWith("-2.webm")) throw "Failed to finalize video file: disk full";
      return `/rec/${args.filename}`;
    });
    const failure = MediaRecorderService.stopRecording();
    await expect(failure).rejects.toThrow("Failed to save video recording: Failed to finalize video file: disk full");
    await expect(failure).rejects.toMatchObject({ keptFiles: [expect.stringMatching(/^\/rec\/recording-[-\dT_]+\.webm$/), "/rec/audio.wav"] });
  });

  it("a stretch whose hand-over fails leaves the later ones to be handed over, and every finished file is named", async () => {
    await startWithChunks(1);
    for (const after of ["after-0", "after-1"]) {
      await MediaRecorderService.pauseRecording();
      await MediaRecorderService.resumeRecording();
      await vi.waitFor(() => expect(FakeRecorder.last!.state).toBe("recording"));
      FakeRecorder.last!.deliver(after);
    }
    fake.on("finalize_video_recording_save", (args) => {
      if (String(args.filename).endsWith("-2.webm")) throw "Failed to finalize video file: disk full";
      return `/rec/${args.filename}`;
    });
    const failure = MediaRecorderService.stopRecording();
    await expect(failure).rejects.toThrow("Failed to save video recording: Failed to finalize video file: disk full");
    const [first, second, third] = fake.callsOf("init_video_recording_save").map((c) => String(c.filename));
    expect(second).toBe(first.replace(/\.webm$/, "-2.webm"));
    expect(third).toBe(first.replace(/\.webm$/, "-3.webm"));
    expect(fake.callsOf("append_video_chunks").map((c) => [c.filename, new TextDecoder().decode((c.chunks as Uint8Array[])[0])])).toEqual([
      [first, "chunk-0"],
      [second, "after-0"],
      [third, "after-1"],
    ]);
    await expect(failure).rejects.toMatchObject({ keptFiles: [`/rec/${first}`, `/rec/${third}`, "/rec/audio.wav"] });
    expect(fake.callsOf("combine_audio_video_and_upload")).toEqual([]);
  });

  it("two recordings whose stops run beside each other in one second get names of their own", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-01-01T10:00:00.500Z"));
    try {
      await startWithChunks(1);
      const firstStop = MediaRecorderService.stopRecording();
      await startWithChunks(1);
      FakeRecorder.last!.finalChunk = "second";
      await Promise.all([firstStop, MediaRecorderService.stopRecording()]);
    } finally {
      vi.useRealTimers();
    }
    expect(fake.callsOf("init_video_recording_save").map((c) => c.filename)).toEqual([
      "recording-2026-01-01T10-00-00.webm",
      "recording-2026-01-01T10-00-00_2.webm",
    ]);
    expect(handedOver().map((chunks) => chunks.at(-1))).toEqual(["last", "second"]);
    expect(fake.callsOf("append_video_chunks").map((c) => c.filename)).toEqual([
      "recording-2026-01-01T10-00-00.webm",
      "recording-2026-01-01T10-00-00_2.webm",
    ]);
    expect(fake.callsOf("combine_audio_video_and_upload").map((c) => c.outputFilename)).toEqual([
      "combined-recording-2026-01-01T10-00-00.mp4",
      "combined-recording-2026-01-01T10-00-00_2.mp4",
    ]);
  });

  // Decoded chunks of each append_video_chunks call, in order.
  const handedOver = () => fake.callsOf("append_video_chunks").map((b) => (b.chunks as Uint8Array[]).map((c) => new TextDecoder().decode(c)));

  // Two stretches: chunk-0 before a pause, after-0 after the resume (when `second` delivers).
  async function twoStretches({ first = true, second = true } = {}) {
    await startWithChunks(first ? 1 : 0);
    if (!first) FakeRecorder.last!.finalChunk = null;
    await MediaRecorderService.pauseRecording();
    // On the clock the spans are taken on: Date.now() may stand some milliseconds apart from it.
    const resumedAt = wallClockMs();
    await MediaRecorderService.resumeRecording();
    await vi.waitFor(() => expect(FakeRecorder.last!.state).toBe("recording"));
    if (second) FakeRecorder.last!.deliver("after-0");
    else FakeRecorder.last!.finalChunk = null;
    return resumedAt;
  }

  it("a failed sound stop still hands both stretches over, and names them in its failure", async () => {
    await twoStretches();
    fake.on("stop_and_upload_system_audio_recording", () => {
      throw "Failed to write WAV file: disk full";
    });
    const failure = MediaRecorderService.stopRecording();
    await expect(failure).rejects.toThrow("Failed to write WAV file: disk full");
    const saved = fake.callsOf("finalize_video_recording_save").map((c) => `/rec/${c.filename}`);
    expect(handedOver()).toEqual([["chunk-0", "last"], ["after-0", "last"]]);
    await expect(failure).rejects.toMatchObject({ keptFiles: saved });
    expect(saved).toHaveLength(2);
    expect(fake.callsOf("combine_audio_video_and_upload")).toEqual([]);
    expect(screen.stopped).toBe(true);
  });

  // [case, first stretch delivers, second stretch delivers, what is handed over]
  it.each([
    ["both stretches deliver", true, true, [["chunk-0", "last"], ["after-0", "last"]]],
    ["the stretch after the resume delivers nothing", true, false, [["chunk-0", "last"]]],
    ["the stretch before the pause delivers nothing", false, true, [["after-0", "last"]]],
  ])("a time span goes to the join only with a stretch's file: %s", async (_case, first, second, files) => {
    const resumedAt = await twoStretches({ first, second });
    await MediaRecorderService.stopRecording();
    expect(handedOver()).toEqual(files);
    const [join] = fake.callsOf("combine_audio_video_and_upload");
    const spans = join.videoSegments as [number, number][];
    expect(spans).toHaveLength(files.length);
    expect((join.laterVideoPaths as string[] | undefined)?.length ?? 0).toBe(files.length - 1);
    // The span that stays is its own stretch's.
    if (!first) expect(spans[0][0]).toBeGreaterThanOrEqual(resumedAt - 1);
  });

  it.each([
    ["PAUSE twice", true],
    ["RESUME twice", false],
  ])("%s at once: one native call, both asks settle, the recording switches", async (_case, pausing) => {
    await startWithChunks(1);
    if (!pausing) await MediaRecorderService.pauseRecording();
    const cmd = pausing ? "pause_system_audio_recording" : "resume_system_audio_recording";
    const twice = pausing
      ? [MediaRecorderService.pauseRecording(), MediaRecorderService.pauseRecording()]
      : [MediaRecorderService.resumeRecording(), MediaRecorderService.resumeRecording()];
    await expect(Promise.all(twice)).resolves.toEqual([undefined, undefined]);
    expect(fake.callsOf(cmd)).toHaveLength(1);
    expect(MediaRecorderService.getState()).toMatchObject({ isPaused: pausing, error: undefined });
    if (!pausing) FakeRecorder.last!.deliver("after-0");
    await MediaRecorderService.stopRecording();
    expect(handedOver()).toEqual(pausing ? [["chunk-0", "last"]] : [["chunk-0", "last"], ["after-0", "last"]]);
  });

  it("once handed over, the recording's chunks are held no longer", async () => {
    await startWithChunks(3);
    expect(MediaRecorderService.getState().chunks).toHaveLength(3);
    await MediaRecorderService.stopRecording();
    expect(MediaRecorderService.getState().chunks).toEqual([]);
    expect(MediaRecorderService.isCapturing()).toBe(false);
  });

  it("a stop before the recorder's start event has arrived still ends the capture and saves it", async () => {
    FakeRecorder.holdStart = true;
    await MediaRecorderService.startRecording();
    expect(MediaRecorderService.isCapturing()).toBe(true);
    const answer = await MediaRecorderService.stopRecording();
    expect(answer.isSummarizing).toBe(true);
    expect(fake.callsOf("combine_audio_video_and_upload")).toHaveLength(1);
    expect(screen.stopped).toBe(true);
  });

  it("a failed join answers the saved video without a summary", async () => {
    fake.on("combine_audio_video_and_upload", () => {
      throw "FFmpeg failed with exit code 1: broken";
    });
    await startWithChunks(1);
    const answer = await MediaRecorderService.stopRecording();
    expect(answer.localFilePath).toMatch(/^\/rec\/recording-.*\.webm$/);
    expect(answer).toMatchObject({ isSummarizing: false, joinFailed: true, keptFiles: [answer.localFilePath, "/rec/audio.wav"] });
  });

  it("a capture that ends by itself is saved and joined, and the next stop answers it", async () => {
    await startWithChunks(2);
    FakeRecorder.last!.stop(); // the user ended the sharing from the system
    await vi.waitFor(() => expect(fake.callsOf("combine_audio_video_and_upload")).toHaveLength(1));
    const answer = await MediaRecorderService.stopRecording();
    expect(answer.isSummarizing).toBe(true);
    await expect(MediaRecorderService.stopRecording()).rejects.toThrow("No active recording to stop");
    await startWithChunks(0); // a new start works
  });
});

describe("VideoRecorderService", () => {
  it.each([
    [{ videoQuality: "720p", audioSource: "system-default" }, { fps: 30, crf: 25, audio_volume: 2.0 }],
    [{ videoQuality: "4k", audioSource: "microphone" }, { fps: 30, crf: 18, audio_volume: 1.5 }],
    [{ videoQuality: "8k", audioSource: "both" }, { fps: 30, crf: 23, audio_volume: 2.0 }],
    [{ videoQuality: "1440p", audioSource: "system" }, { fps: 30, crf: 20, audio_volume: 2.5 }],
    [{ videoQuality: "constructor", audioSource: "system", audioVolume: 0 }, { fps: 30, crf: 23, audio_volume: 0 }],
  ])("options of %j", (settings, expected) => {
    expect(generateRecordingOptions(settings)).toEqual({ screen_index: 1, audio_device_index: 0, ...expected });
  });

  it("finds a system-audio name anywhere in the listing, in any case", () => {
    expect(systemAudioAvailability("[1] blackhole 2ch").hasSystemAudio).toBe(true);
    expect(systemAudioAvailability("[0] Built-in Microphone")).toEqual({
      hasSystemAudio: false,
      availableDevices: "[0] Built-in Microphone",
      recommendation:
        "For system audio capture, install BlackHole virtual audio driver or similar. See SYSTEM_AUDIO_SETUP.md for instructions.",
    });
  });

  it("start: without ffmpeg the install text, and the start is never sent; no options, no key", async () => {
    fake.on("test_ffmpeg_command", () => {
      throw "Failed to get FFmpeg path: not found";
    });
    await expect(VideoRecorderService.startRecording("/rec/a.mp4")).rejects.toThrow(
      /^FFmpeg is not installed or not available in PATH\. .* Visit https:\/\/ffmpeg\.org\/download\.html for installation instructions\.$/,
    );
    expect(fake.callsOf("start_native_screen_audio_recording")).toEqual([]);
    fake.on("test_ffmpeg_command", () => "ffmpeg version 5.1").on("start_native_screen_audio_recording", () => {
      throw "Video recording is already in progress";
    });
    await expect(VideoRecorderService.startRecording("/rec/a.mp4")).rejects.toThrow(
      "Failed to start video recording: Video recording is already in progress",
    );
    expect(fake.callsOf("start_native_screen_audio_recording")).toEqual([{ outputPath: "/rec/a.mp4" }]);
  });

  it.each([
    [{ storageApiBaseUrl: " ", accessToken: "t" }, "storageApiBaseUrl is required"],
    [{ storageApiBaseUrl: "https://s", accessToken: "  " }, "accessToken is required"],
  ])("stop and upload refuses %j before any command", async (params, message) => {
    await expect(VideoRecorderService.stopAndUploadRecording(params)).rejects.toThrow(message);
    expect(fake.commands()).toEqual([]);
  });

  it.each([
    ["stopRecording", "stop_native_screen_audio_recording", "Failed to stop video recording: "],
    ["getAvailableAudioDevices", "get_available_audio_devices", "Failed to get audio devices: "],
    ["testFFmpeg", "test_ffmpeg_command", "FFmpeg test failed: "],
    ["debugFFmpegPath", "debug_ffmpeg_path", "Failed to debug FFmpeg path: "],
  ] as const)("%s throws its prefix and the native text", async (method, cmd, prefix) => {
    fake.on(cmd, () => {
      throw "native text";
    });
    await expect(VideoRecorderService[method]()).rejects.toThrow(`${prefix}native text`);
  });

  it("answers false and the fallback record instead of failing", async () => {
    await expect(VideoRecorderService.isRecording()).resolves.toBe(false);
    await expect(VideoRecorderService.isFFmpegAvailable()).resolves.toBe(false);
    await expect(VideoRecorderService.checkSystemAudioAvailability()).resolves.toEqual({
      hasSystemAudio: false,
      availableDevices: "",
      recommendation: "Unable to check audio devices. Install BlackHole virtual audio driver for system audio capture.",
    });
  });
});

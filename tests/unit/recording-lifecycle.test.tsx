// What happens to a running recording when its sign-in, its sound capture or its window goes away.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AuthForm } from "../../src/components/auth/AuthComponents";
import { AIMeetingAssistant, stopNotice } from "../../src/components/meeting/AIMeetingAssistant";
import { WindowCloseQuestion } from "../../src/components/meeting/WindowCloseQuestion";
import { ToastProvider } from "../../src/components/ui/toast-provider";
import { AuthProvider, useAuth, type AuthContextType } from "../../src/contexts/AuthContext";
import { RecordingProvider, useRecording, type RecordingContextType } from "../../src/contexts/RecordingContext";
import { runningRecording } from "../../src/contexts/recording/runningRecording";
import { getAccessToken, setAccessToken } from "../../src/lib/accessToken";
import { setTransport } from "../../src/lib/native";
import { MediaRecorderService } from "../../src/services/mediaRecorder";
import { FakeRecorder, stubScreenCapture } from "../support/fake-capture";
import { FakeTransport } from "../support/fake-transport";
import signedInUser from "../support/signed-in-user.json";

const WAV = "/home/u/Documents/VelmoraAI/Recordings/recording_2026-01-01_10-00-00.wav";
const DEVICE = { name: "Monitor of BlackHole_Test", index: 1 };
const SETTINGS = { sample_rate: 0, channels: 2, format: "wav" };
const SCREEN = { videoQuality: "1080p", audioSource: "system-default" } as const;

let fake: FakeTransport;
let recordingNow: boolean;
let auth: AuthContextType;
let ctx: RecordingContextType;

function Probe() {
  auth = useAuth();
  ctx = useRecording();
  return null;
}

// The page as the window holds it: signed in as the stored user, a meeting page with its panel,
// the sign-in screen once signed out, and the close question.
async function mountSignedIn(children: ReactNode = null) {
  localStorage.setItem("userInfo", JSON.stringify(signedInUser));
  render(
    <QueryClientProvider client={new QueryClient()}>
      <ToastProvider>
        <AuthProvider>
          <SignedInOrNot>
            <RecordingProvider takeUpRunning>
              <Probe />
              {children}
            </RecordingProvider>
          </SignedInOrNot>
          <WindowCloseQuestion />
        </AuthProvider>
      </ToastProvider>
    </QueryClientProvider>,
  );
  await waitFor(() => expect(auth?.isAuthenticated).toBe(true));
}

function SignedInOrNot({ children }: { children: ReactNode }) {
  const { isAuthenticated } = useAuth();
  return isAuthenticated ? <>{children}</> : <AuthForm />;
}

async function start(mode: "audio" | "screen") {
  // The page's check at mount for a recording to take up has answered: no user starts sooner.
  await waitFor(() => expect(fake.callsOf("is_system_audio_recording").length).toBeGreaterThan(0));
  await act(async () => {});
  await act(async () => {
    if (mode === "audio") await ctx.startSystemAudioRecording(SETTINGS);
    else await ctx.startSystemAudioRecording({ ...SETTINGS, format: "MP4" }, SCREEN);
  });
  if (mode === "screen") FakeRecorder.last!.deliver("chunk-0");
  expect(ctx.recordingState.isRecording).toBe(true);
}

const uploadCalls = () =>
  fake.calls.filter((c) => c.cmd === "stop_and_upload_system_audio_recording" || c.cmd === "combine_audio_video_and_upload");

// A native command's answer held until the test lets it go.
function held() {
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  return { released, release };
}

// The phases of a screen stop a sign-out or a close request can fall into, each held while the
// test acts: just after STOP (the recorder still ends and the sound still runs), the hand-over of
// the video, the join. The join withholds its uploads once asked to, as the native side does.
type StopPhase = "just after STOP" | "the hand-over" | "the join";
function holdStopIn(phase: StopPhase) {
  const hold = held();
  const withheld = new Set<unknown>();
  fake.on("withhold_join_uploads", (args) => void withheld.add(args.outputFilename));
  if (phase !== "the join") fake.on("append_video_chunks", () => hold.released);
  fake.on("combine_audio_video_and_upload", async (args) => {
    if (phase === "the join") await hold.released;
    const uploadsWithheld = withheld.has(args.outputFilename) || undefined;
    return { localFilePath: `/rec/${args.outputFilename}`, isSummarizing: !!args.summarizeApiBaseUrl && !uploadsWithheld, uploadsWithheld };
  });
  return { ...hold, withheld };
}

// Presses STOP on a screen recording and waits until its stop is in `phase`; just after STOP,
// `then` comes in the same turn.
async function stopInto(phase: StopPhase, then: () => void = () => {}) {
  act(() => {
    void ctx.stopSystemAudioRecording().catch(() => {});
    if (phase === "just after STOP") then();
  });
  if (phase === "just after STOP") return;
  const reached = phase === "the hand-over" ? "append_video_chunks" : "combine_audio_video_and_upload";
  await waitFor(() => expect(fake.callsOf(reached).length).toBeGreaterThan(0));
  then();
}

// Every recording command the page sent, token-store calls left out.
const recordingCalls = () => JSON.stringify(fake.calls.filter((c) => !c.cmd.startsWith("plugin:")));

// "asking" says the close question is up; true and false close or keep the window.
const closeAnswers = () => fake.callsOf("answer_window_close").map((a) => (a.asking ? "asking" : a.close));

const nativeStops = () => fake.callsOf("stop_and_upload_system_audio_recording").length + fake.callsOf("stop_system_audio_recording").length;

beforeEach(() => {
  localStorage.clear();
  recordingNow = false;
  fake = new FakeTransport({
    "plugin:token-store|read": () => "token-1",
    "plugin:token-store|write": () => true,
    "plugin:token-store|clear": () => null,
    "plugin:opener|open_url": () => null,
    reset_recording_counters: () => null,
    get_default_recording_path: () => WAV,
    clear_audio_device_cache: () => null,
    get_audio_devices: () => [DEVICE],
    find_system_audio_device: () => DEVICE,
    start_system_audio_recording: () => ((recordingNow = true), null),
    is_system_audio_recording: () => recordingNow,
    stop_system_audio_recording: () => ((recordingNow = false), { localFilePath: WAV, isSummarizing: null }),
    stop_and_upload_system_audio_recording: () => ((recordingNow = false), { localFilePath: WAV, isSummarizing: true }),
    init_video_recording_save: (args) => ({ chunk_size: 1048576, path: `/rec/${args.filename}` }),
    append_video_chunks: () => null,
    finalize_video_recording_save: (args) => `/rec/${args.filename}`,
    combine_audio_video_and_upload: (args) => ({ localFilePath: `/rec/${args.outputFilename}`, isSummarizing: false }),
    answer_window_close: () => null,
    recording_stop_under_way: () => null,
  });
  setTransport(fake);
  stubScreenCapture();
  runningRecording.ended();
  MediaRecorderService.cleanup();
  MediaRecorderService.updateState({ isRecording: false, isPaused: false, isAudioRecording: false, chunks: [] });
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  setAccessToken(null);
});

describe("signing out during a recording", () => {
  // [mode, paused, the stop's native call with its arguments, the file the sign-in screen names]
  it.each([
    ["audio", false, "stop_system_audio_recording", {}, WAV],
    ["audio", true, "stop_system_audio_recording", {}, WAV],
    // The screen's video is handed over and joined as at STOP, with no storage address, no token
    // and no summary address: nothing is uploaded.
    ["screen", false, "combine_audio_video_and_upload", { storageApiBaseUrl: "", accessToken: "" }, "/rec/combined-recording-"],
  ] as const)("%s (paused: %s): stops it with both uploads off and says where its file is", async (mode, paused, cmd, args, file) => {
    fake.on("pause_system_audio_recording", () => null);
    await mountSignedIn();
    await start(mode);
    if (paused) await act(() => ctx.pauseSystemAudioRecording());

    act(() => auth.logout());
    expect(getAccessToken()).toBeNull();
    const notice = await screen.findByTestId("sign-out-notice");
    await waitFor(() => expect(notice.textContent).toContain("Signing out stopped the recording; nothing was uploaded."));
    expect(notice.textContent).toContain(`Kept on this computer: ${file}`);

    const stop = fake.callsOf(cmd);
    expect(stop).toHaveLength(1);
    expect(stop[0]).toMatchObject(args);
    expect(stop[0].summarizeApiBaseUrl).toBeUndefined();
    expect(fake.callsOf("stop_and_upload_system_audio_recording")).toEqual([]);
    expect(recordingNow).toBe(false);
    expect(MediaRecorderService.isCapturing()).toBe(false);
    if (mode === "screen") expect(fake.callsOf("append_video_chunks").length).toBeGreaterThan(0);
    if (mode === "audio") expect(uploadCalls()).toEqual([]);

    // A further sign-out (a refused request's) finds nothing to stop and leaves the notice.
    const asked = fake.callsOf("is_system_audio_recording").length;
    act(() => auth.logout());
    await waitFor(() => expect(fake.callsOf("is_system_audio_recording").length).toBeGreaterThan(asked));
    await act(async () => {});
    expect(screen.getByTestId("sign-out-notice").textContent).toContain(`Kept on this computer: ${file}`);
  });

  // The stop of STOP goes on with both uploads off: one native stop, the MP4 kept, and nothing goes
  // out under the next sign-in's token.
  it.each(["just after STOP", "the hand-over", "the join"] as const)(
    "a sign-out during %s joins that stop, keeps its MP4 and uploads nothing",
    async (phase) => {
      await mountSignedIn();
      await start("screen");
      const stop = holdStopIn(phase);
      await stopInto(phase, () => auth.logout());
      const notice = await screen.findByTestId("sign-out-notice");
      expect(notice.textContent).toBe("Signing out stops the recording…");
      // The next user signs in while the stop still runs.
      vi.stubGlobal("fetch", async () =>
        Response.json({ data: { user: { ...signedInUser, id: "user-b" }, accessToken: "token-b", refreshToken: "r" } }),
      );
      await act(() => auth.handleLoginWithEmail({ email: "b@example.com", password: "pw" }));
      expect(getAccessToken()).toBe("token-b");
      stop.release();

      await waitFor(() => expect(fake.callsOf("recording_stop_under_way").at(-1)).toEqual({ underWay: false }));
      expect(nativeStops()).toBe(1);
      const [join] = fake.callsOf("combine_audio_video_and_upload");
      if (phase === "the join") {
        // Asked for before the sign-out, under the recording's own token: withheld since.
        expect(join).toMatchObject({ accessToken: "token-1" });
        expect([...stop.withheld]).toEqual([join.outputFilename]);
      } else {
        expect(join).toMatchObject({ storageApiBaseUrl: "", accessToken: "" });
        expect(join.summarizeApiBaseUrl).toBeUndefined();
      }
      expect(recordingCalls()).not.toContain("token-b");
      expect(MediaRecorderService.isStopping()).toBe(false);

      // The sign-out's notice says where the MP4 is once the stop is done, on the next sign-out's
      // screen only if it came before the next sign-in.
      act(() => auth.logout());
      await screen.findByText("LOGIN TO VELMORA AI");
      await act(async () => {});
      expect(screen.queryByTestId("sign-out-notice")).toBeNull();
    },
  );

  // A stops a screen recording and signs out while its join runs; B signs in and records. A
  // request of B's stops B's recording (uploads off) as well as waiting for A's join, and nothing
  // goes out under B's token.
  it.each([
    ["Stop, save and close", "audio"],
    ["Stop, save and close", "screen"],
    ["a sign-out", "audio"],
    ["a sign-out", "screen"],
  ] as const)("%s while the last sign-out still waits for a join stops the next sign-in's %s recording", async (request, mode) => {
    await mountSignedIn();
    await start("screen");
    const stop = holdStopIn("the join");
    await stopInto("the join", () => auth.logout());
    vi.stubGlobal("fetch", async () =>
      Response.json({ data: { user: { ...signedInUser, id: "user-b" }, accessToken: "token-b", refreshToken: "r" } }),
    );
    await act(() => auth.handleLoginWithEmail({ email: "b@example.com", password: "pw" }));
    await start(mode);

    if (request === "a sign-out") {
      act(() => auth.logout());
    } else {
      act(() => fake.emit("window-close-requested", {}));
      fireEvent.click(await screen.findByText("Stop, save and close"));
    }
    // B's recording stops at once, while A's join is still held.
    await waitFor(() => expect(recordingNow).toBe(false));
    expect(MediaRecorderService.isCapturing()).toBe(false);
    stop.release();

    if (request === "a sign-out") {
      await screen.findByText(/^Signing out stopped the recording; nothing was uploaded\. Kept on this computer: /);
    } else {
      await waitFor(() => expect(closeAnswers()).toEqual(["asking", true]));
    }
    await waitFor(() => expect(fake.callsOf("recording_stop_under_way").at(-1)).toEqual({ underWay: false }));
    const joins = fake.callsOf("combine_audio_video_and_upload");
    expect(joins).toHaveLength(mode === "screen" ? 2 : 1);
    if (mode === "screen") expect(joins[1]).toMatchObject({ storageApiBaseUrl: "", accessToken: "" });
    expect(fake.callsOf("stop_and_upload_system_audio_recording").every((args) => args.accessToken === "token-1")).toBe(true);
    expect(recordingCalls()).not.toContain("token-b");
  });

  it("a sign-out just after STOP, with no other sign-in, names the kept MP4 on the sign-in screen", async () => {
    await mountSignedIn();
    await start("screen");
    const stop = holdStopIn("just after STOP");
    await stopInto("just after STOP", () => auth.logout());
    stop.release();
    const notice = await screen.findByText(/^Signing out stopped the recording; nothing was uploaded\. Kept on this computer: /);
    expect(notice.textContent).toMatch(/Kept on this computer: \/rec\/combined-recording-[^,]*\.mp4$/);
    expect(nativeStops()).toBe(1);
  });

  it("signed out with nothing recording, stops nothing and says nothing", async () => {
    await mountSignedIn();
    act(() => auth.logout());
    await screen.findByText("LOGIN TO VELMORA AI");
    await waitFor(() => expect(fake.callsOf("is_system_audio_recording").length).toBeGreaterThan(1));
    expect(screen.queryByTestId("sign-out-notice")).toBeNull();
    expect(fake.callsOf("stop_system_audio_recording")).toEqual([]);
  });

  it("a recording started under another sign-in is not taken up: it stops with nothing uploaded", async () => {
    runningRecording.started("someone-else", "token-else");
    recordingNow = true;
    await mountSignedIn();
    await waitFor(() => expect(fake.callsOf("stop_system_audio_recording")).toHaveLength(1));
    expect(ctx.recordingState.isRecording).toBe(false);
    expect(uploadCalls()).toEqual([]);
  });

  it("a recording of this sign-in is taken up on return", async () => {
    runningRecording.started(signedInUser.id, "token-1");
    recordingNow = true;
    await mountSignedIn();
    await waitFor(() => expect(ctx.recordingState.isRecording).toBe(true));
    expect(fake.callsOf("stop_system_audio_recording")).toEqual([]);
  });
});

describe("a sign-in that replaces another during a recording", () => {
  // A code arrives by link while the first user records: that recording ends as at a sign-out,
  // kept and not uploaded, and the notice says where it is.
  it.each([
    ["audio", "stop_system_audio_recording", WAV],
    ["screen", "combine_audio_video_and_upload", "/rec/combined-recording-"],
  ] as const)("%s: stops it with both uploads off and says where its file is", async (mode, cmd, file) => {
    fake.on("plugin:dialog|message", () => null);
    vi.stubGlobal("fetch", async () =>
      Response.json({ data: { user: { ...signedInUser, id: "user-b" }, accessToken: "token-b", refreshToken: "r" } }),
    );
    await mountSignedIn();
    await start(mode);
    act(() => fake.emit("auth-code-received", "code-b"));
    await waitFor(() => expect(getAccessToken()).toBe("token-b"));

    const notice = await screen.findByText(/^Signing out stopped the recording; nothing was uploaded\. Kept on this computer: /);
    expect(notice.textContent).toContain(file);
    expect(recordingNow).toBe(false);
    expect(MediaRecorderService.isCapturing()).toBe(false);
    expect(fake.callsOf(cmd)).toHaveLength(1);
    if (mode === "screen") expect(fake.callsOf(cmd)[0]).toMatchObject({ storageApiBaseUrl: "", accessToken: "" });
    expect(fake.callsOf("stop_and_upload_system_audio_recording").every((args) => args.accessToken === "token-1")).toBe(true);
    expect(recordingCalls()).not.toContain("token-b");
  });
});

describe("a sound capture that ends by itself", () => {
  it.each([
    ["audio", "00:02"],
    ["screen", "00:02"],
  ] as const)("%s: the error box says so at once with the time recorded, and STOP still ends the recording", async (mode, shown) => {
    await mountSignedIn(<AIMeetingAssistant />);
    await start(mode);
    act(() => fake.emit("audio-capture-ended", { error: "The audio source is no longer available", recordedSeconds: 2.4 }));
    const box = await screen.findByTestId("error-box");
    expect(box.textContent).toContain(`The sound capture ended after ${shown} recorded: The audio source is no longer available.`);
    expect(ctx.recordingState).toMatchObject({ isRecording: true, error: "CAPTURE_ENDED" });
    // Audio mode records nothing more: its clock stands at the sound recorded.
    if (mode === "audio") expect(ctx.recordingState.recordingTime).toBe(2);

    await act(async () => {
      await ctx.stopSystemAudioRecording();
    });
    expect(ctx.recordingState).toMatchObject({ isRecording: false, error: undefined, captureEnded: undefined });
    expect(screen.queryByTestId("error-box")).toBeNull();
  });

  it("an event without a recording on the panel changes nothing", async () => {
    await mountSignedIn(<AIMeetingAssistant />);
    act(() => fake.emit("audio-capture-ended", { error: "gone", recordedSeconds: 1 }));
    expect(screen.queryByTestId("error-box")).toBeNull();
  });

  // [case, what the stop answers beyond the path, the notice's length and remark]
  it.each([
    ["an older answer", {}, "Time duration: 00:11. File URL"],
    ["the file's length", { recordedSeconds: 9.7, captureEndedEarly: false }, "Time duration: 00:09. File URL"],
    ["a capture that ended early", { recordedSeconds: 2.1, captureEndedEarly: true }, "Time duration: 00:02. The sound capture had ended before the stop. File URL"],
  ])("the stop notice gives %s", async (_case, extra, notice) => {
    fake.on("stop_and_upload_system_audio_recording", () => ({ localFilePath: WAV, isSummarizing: true, ...extra }));
    await mountSignedIn();
    await start("audio");
    let stopped;
    await act(async () => {
      stopped = await ctx.stopSystemAudioRecording();
    });
    expect(stopNotice(stopped!, "00:11")).toContain(notice);
  });
});

describe("closing the window", () => {

  it("with no recording, closes at once without a question", async () => {
    await mountSignedIn();
    act(() => fake.emit("window-close-requested", {}));
    await waitFor(() => expect(closeAnswers()).toEqual([true]));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("during a recording asks first and says so: Cancel goes on recording, and the next request asks again", async () => {
    await mountSignedIn();
    await start("audio");
    act(() => fake.emit("window-close-requested", {}));
    await screen.findByRole("alertdialog");
    await waitFor(() => expect(closeAnswers()).toEqual(["asking"]));
    // A request repeated while the question is up changes nothing.
    act(() => fake.emit("window-close-requested", {}));
    expect(screen.getAllByRole("alertdialog")).toHaveLength(1);
    expect(closeAnswers()).toEqual(["asking"]);
    fireEvent.click(screen.getByText("Cancel"));
    expect(closeAnswers()).toEqual(["asking", false]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(recordingNow).toBe(true);
    act(() => fake.emit("window-close-requested", {}));
    await screen.findByRole("alertdialog");
  });

  it.each(["audio", "screen"] as const)("during a %s recording, stop and close keeps it on this computer, then closes", async (mode) => {
    await mountSignedIn();
    await start(mode);
    act(() => fake.emit("window-close-requested", {}));
    const question = await screen.findByTestId("close-question-text");
    expect(question.textContent).toContain("It is kept on this computer and not uploaded.");
    fireEvent.click(screen.getByText("Stop, save and close"));
    await waitFor(() => expect(closeAnswers()).toEqual(["asking", true]));
    // The window would close before any upload ended: none starts.
    expect(fake.callsOf("stop_and_upload_system_audio_recording")).toEqual([]);
    if (mode === "screen") expect(fake.callsOf("combine_audio_video_and_upload")[0]).toMatchObject({ storageApiBaseUrl: "", accessToken: "" });
    else expect(fake.callsOf("stop_system_audio_recording")).toHaveLength(1);
    expect(recordingNow).toBe(false);
    expect(MediaRecorderService.isCapturing()).toBe(false);
  });

  // STOP, then the close request: the window shows that it saves and closes once the stop is
  // done, the stop's uploads withheld.
  it.each(["the hand-over", "the join"] as const)("a close request during %s waits for the stop, saying so", async (phase) => {
    await mountSignedIn();
    await start("screen");
    const stop = holdStopIn(phase);
    await stopInto(phase);
    expect(fake.callsOf("recording_stop_under_way")).toEqual([{ underWay: true }]);

    act(() => fake.emit("window-close-requested", {}));
    await screen.findByText("Saving the recording…");
    await waitFor(() => expect(closeAnswers()).toEqual(["asking"]));
    // Requests repeated while it saves change nothing, and nothing is left to choose.
    act(() => fake.emit("window-close-requested", {}));
    expect(closeAnswers()).toEqual(["asking"]);
    expect(screen.queryAllByRole("button")).toEqual([]);

    stop.release();
    await waitFor(() => expect(closeAnswers()).toEqual(["asking", true]));
    expect(nativeStops()).toBe(1);
    const [join] = fake.callsOf("combine_audio_video_and_upload");
    if (phase === "the join") expect([...stop.withheld]).toEqual([join.outputFilename]);
    else expect(join).toMatchObject({ storageApiBaseUrl: "", accessToken: "" });
    expect(fake.callsOf("recording_stop_under_way").at(-1)).toEqual({ underWay: false });
  });

  it("stop and close while STOP's stop is under way joins that stop", async () => {
    await mountSignedIn();
    await start("screen");
    act(() => fake.emit("window-close-requested", {}));
    await screen.findByText("Stop, save and close");
    const stop = holdStopIn("the hand-over");
    await stopInto("the hand-over");
    fireEvent.click(screen.getByText("Stop, save and close"));
    await screen.findByText("Saving the recording…");
    stop.release();
    await waitFor(() => expect(closeAnswers()).toEqual(["asking", true]));
    expect(nativeStops()).toBe(1);
    expect(fake.callsOf("combine_audio_video_and_upload")).toHaveLength(1);
  });

  it("a stop that fails says so and leaves the choice: Close anyway closes", async () => {
    await mountSignedIn();
    await start("audio");
    fake.on("stop_system_audio_recording", () => {
      throw "Not currently recording";
    });
    act(() => fake.emit("window-close-requested", {}));
    fireEvent.click(await screen.findByText("Stop, save and close"));
    await screen.findByText(/The recording could not be stopped: .*Not currently recording/);
    expect(closeAnswers()).toEqual(["asking"]);
    fireEvent.click(screen.getByText("Close anyway"));
    expect(closeAnswers()).toEqual(["asking", true]);
  });
});

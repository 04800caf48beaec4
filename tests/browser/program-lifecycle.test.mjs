// A running recording when its sign-in or its window goes away, in the real program through
// WebKitWebDriver: Logout during an audio recording ends the capture and uploads nothing; closing
// the window during one asks first (the close request is sent as a window manager sends it). A
// screen recording's stop still under way counts as a running recording: a close request just
// after STOP waits for it, and a sign-out just after STOP keeps it from the next sign-in's token.
// Screenshots go to test-results/roads/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fakeOnFallbackPorts, pulseSkip, root, SCREEN_SETTINGS, sleep, startDriven, startEnvironment, waitFor } from "../support/program.mjs";

const SHOTS = path.join(root, "test-results", "roads");
const UPLOAD_ROUTES = ["upload-link", "signed-upload", "summary"];
// Long enough that the video's hand-over and join take a while after STOP.
const SCREEN_RECORDING_MS = 20_000;

// Sends the window manager's close request (WM_DELETE_WINDOW) to the top-level windows of `pid`.
const CLOSE_WINDOW = String.raw`
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                 ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
pid_atom = x.XInternAtom(d, b"_NET_WM_PID", 0)
protocols = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
delete = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
def pid_of(w):
    kind, fmt, n, left, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x.XGetWindowProperty(d, w, pid_atom, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n),
                            ctypes.byref(left), ctypes.byref(data)) != 0 or n.value == 0:
        return None
    return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
root_w, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
x.XQueryTree(d, x.XDefaultRootWindow(d), ctypes.byref(root_w), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
sent = 0
for i in range(count.value):
    w = children[i]
    if pid_of(w) != int(sys.argv[1]):
        continue
    e = ClientMessage(type=33, send_event=1, display=d, window=w, message_type=protocols, format=32)
    e.data[0] = delete
    x.XSendEvent(d, w, 0, 0, ctypes.byref(e))
    sent += 1
x.XFlush(d)
print(sent)
`;

describe("a running recording when its sign-in or its window goes away", { skip: pulseSkip(), timeout: 600_000 }, () => {
  let fake;
  let env;
  let app;

  before(async () => {
    fake = await fakeOnFallbackPorts();
    env = await startEnvironment({ secrets: "keyring" });
    mkdirSync(path.join(env.home, "Documents"));
    mkdirSync(env.env.XDG_CONFIG_HOME, { recursive: true });
    writeFileSync(path.join(env.env.XDG_CONFIG_HOME, "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
    mkdirSync(SHOTS, { recursive: true });
  });
  after(async () => {
    await app?.close();
    await env?.stop();
    await fake?.close();
  });

  const text = () => app.exec("return document.body.innerText");
  const status = () => app.exec(`return document.querySelector('[data-testid="status-text"]')?.textContent ?? null`);
  const shot = async (name) => writeFileSync(path.join(SHOTS, `${name}.png`), await app.screenshot());
  const press = (label) =>
    app.exec(
      `const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
       if (!b || b.disabled) return false; b.click(); return true;`,
      label,
    );
  const uploads = () => fake.requests().filter((r) => UPLOAD_ROUTES.includes(r.route));
  // The program's capture streams that PulseAudio lists.
  const captureStreams = () => {
    const pids = env.processes().map(String);
    const listed = execFileSync("pactl", ["list", "source-outputs"], { env: env.env, encoding: "utf8" });
    return listed.split(/\n(?=Source Output #)/).filter((block) => pids.some((pid) => block.includes(`application.process.id = "${pid}"`)));
  };
  const recordings = () => {
    const folder = path.join(env.home, "Documents", "VelmoraAI", "Recordings");
    return existsSync(folder) ? readdirSync(folder).map((name) => path.join(folder, name)) : [];
  };

  async function startProgram(args = []) {
    app = await startDriven(env.env, args);
  }
  async function restartProgram(args) {
    await app?.close();
    app = null;
    await waitFor(() => env.processes().length === 0, "the program to end");
    await startProgram(args);
  }
  async function signIn() {
    await waitFor(() => text().then((t) => t.includes("LOGIN TO VELMORA AI") || t.includes("Logout")), "a screen");
    if ((await text()).includes("LOGIN TO VELMORA AI")) {
      await app.exec(
        `const set = (input, value) => {
           Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
           input.dispatchEvent(new Event("input", { bubbles: true }));
         };
         set(document.querySelector('input[placeholder="Work email"]'), "ada@example.com");
         set(document.querySelector('input[placeholder="Password"]'), "pw-lifecycle");`,
      );
      assert.equal(await press("CONTINUE WITH EMAIL"), true);
    }
    await waitFor(() => text().then((t) => t.includes("Logout")), "the signed-in frame").catch(async (error) => {
      throw new Error(`${error.message}; the window shows: ${await text()}\n${app.log().slice(-3000)}`);
    });
  }
  async function startAudioRecording() {
    await app.exec(`location.hash = "#/meeting"`);
    await waitFor(() => text().then((t) => t.includes("Monitor of BlackHole_Test")), "the device check");
    assert.equal(await press("START"), true);
    await waitFor(() => status().then((s) => s === "Recording"), "the recording", 30_000);
    await waitFor(() => captureStreams().length === 1, "the program's capture stream");
  }
  // A screen recording (the program started with the mock screen), with sound in its WAV.
  async function startScreenRecording() {
    await app.exec(`localStorage.setItem("recording-settings", arguments[0]); location.hash = "#/meeting"`, JSON.stringify(SCREEN_SETTINGS));
    await waitFor(() => text().then((t) => t.includes("START")), "the panel");
    await app.clickButton("START");
    await waitFor(() => status().then((s) => s === "Recording"), "the recording", 60_000);
    await soundRecorded();
  }
  // A fresh program with the mock screen, signed in, records the screen for a while; answers what
  // the recordings folder and the fake services held before, and when the recording started.
  async function recordScreen() {
    await restartProgram(["--mock-capture-devices"]);
    await signIn();
    const before = new Set(recordings());
    const uploadsBefore = uploads().length;
    await startScreenRecording();
    const started = Date.now();
    await sleep(SCREEN_RECORDING_MS);
    return { before, uploadsBefore, started };
  }
  // The files of the recordings folder that were not in `before`, and the MP4 among them once it is
  // the only one and no source is left.
  const newFiles = (before) => recordings().filter((file) => !before.has(file));
  const loneMp4 = (before) => {
    const files = newFiles(before);
    return files.length === 1 && /\/combined-recording-[^/]*\.mp4$/.test(files[0]) ? files[0] : null;
  };
  // The file's streams and length, by ffprobe.
  const probe = (file) =>
    JSON.parse(
      execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type:format=duration", "-of", "json", file], { encoding: "utf8" }),
    );
  function assertWholeRecording(mp4, recordedMs) {
    const { streams, format } = probe(mp4);
    assert.deepEqual(streams.map((s) => s.codec_type).sort(), ["audio", "video"]);
    assert.ok(Number(format.duration) * 1000 >= recordedMs, `${format.duration} s in the MP4 for ${recordedMs} ms recorded`);
  }
  // Sound reaches the file a moment after the panel says Recording.
  async function soundRecorded() {
    await waitFor(async () => (await app.call("get_samples_processed")).value > 0, "sound in the recording");
  }
  async function closeWindow() {
    const [pid] = env.processes();
    const sent = execFileSync("python3", ["-c", CLOSE_WINDOW, String(pid)], { env: env.env, encoding: "utf8" });
    assert.ok(Number(sent) >= 1, "the close request reached the window");
  }
  const question = () => app.exec(`return document.querySelector('[role="alertdialog"]')?.innerText ?? null`);

  test("Logout during an audio recording ends the capture, uploads nothing, and a new sign-in finds none running", async () => {
    await startProgram();
    await signIn();
    await startAudioRecording();
    await soundRecorded();

    assert.equal(await press("Logout"), true);
    const notice = await waitFor(
      () => text().then((t) => t.match(/Signing out stopped the recording; nothing was uploaded\. Kept on this computer: (\S+\.wav)/)),
      "the sign-out notice",
    );
    await shot("lifecycle-01-signed-out-notice");
    assert.deepEqual(captureStreams(), []);
    const wav = notice[1];
    assert.ok(recordings().includes(wav), `${wav} in the recordings folder`);
    assert.ok(readFileSync(wav).length > 44, "the WAV holds sound");

    await signIn();
    await app.exec(`location.hash = "#/meeting"`);
    await waitFor(() => status().then((s) => s === "Ready"), "Ready on the meeting page");
    assert.equal((await app.call("is_system_audio_recording")).value, false);
    await sleep(1000);
    assert.equal(await status(), "Ready");
    assert.deepEqual(captureStreams(), []);
    assert.deepEqual(uploads(), []);
  });

  test("closing the window during an audio recording asks first: Cancel records on, repeated requests keep the question, stop and close saves it", async () => {
    await app.close();
    app = null;
    await waitFor(() => env.processes().length === 0, "the program to end");

    const before = new Set(recordings());
    await startProgram();
    await signIn();
    await startAudioRecording();
    await closeWindow();
    await waitFor(() => question().then((q) => q?.includes("Stop and save the recording before the window closes?")), "the question");
    await shot("lifecycle-02-close-question");

    assert.equal(await press("Cancel"), true);
    await waitFor(() => question().then((q) => q === null), "the question to go");
    await sleep(1000);
    assert.equal(await status(), "Recording");
    assert.equal(captureStreams().length, 1);
    await soundRecorded();

    await closeWindow();
    await waitFor(() => question().then((q) => q !== null), "the question again");
    // Clicked again (and again) while the question is up: the window stays, the question with it.
    await app.listen("window-close-requested");
    await closeWindow();
    await closeWindow();
    await waitFor(() => app.events("window-close-requested").then((e) => e.length === 2), "both requests to reach the page");
    assert.ok(env.processes().length > 0, "the program runs on");
    assert.equal(await question().then((q) => q?.includes("Stop and save the recording before the window closes?")), true);
    assert.equal(await app.exec(`return document.querySelectorAll('[role="alertdialog"]').length`), 1);
    assert.equal(await status(), "Recording");
    await shot("lifecycle-02-close-question-after-repeated-requests");
    assert.equal(await press("Stop, save and close"), true);
    await waitFor(() => env.processes().length === 0, "the program to end");
    await app.close();
    app = null;
    const [wav] = recordings().filter((file) => file.endsWith(".wav") && !before.has(file));
    assert.ok(wav, "the recording in the recordings folder");
    assert.ok(readFileSync(wav).length > 44, "the WAV holds sound");
  });

  test("a page that does not answer cannot keep the window: the second close request closes it", async () => {
    await startProgram();
    await signIn();
    await startAudioRecording();
    // The page's script hangs as the close question reaches it, and never says it asks.
    await app.exec(`window.__VELMORA_EVENT__ = (handler, message) => {
      if (message.event !== "window-close-requested") return;
      const end = Date.now() + 20000;
      while (Date.now() < end);
    };`);
    await closeWindow();
    await closeWindow();
    await waitFor(() => env.processes().length === 0, "the program to end");
    await app.close();
    app = null;
  });

  test("a sink unloaded mid-recording shows in the panel within seconds, with the time recorded", async () => {
    await startProgram();
    await signIn();
    await startAudioRecording();
    await sleep(2000);
    const modules = execFileSync("pactl", ["list", "short", "modules"], { env: env.env, encoding: "utf8" });
    const sink = modules.split("\n").find((line) => line.includes("sink_name=test_sink"))?.split("\t")[0];
    assert.ok(sink, "the test sink's module");
    execFileSync("pactl", ["unload-module", sink], { env: env.env });
    try {
      const box = await waitFor(
        () => app.exec(`return document.querySelector('[data-testid="error-box"]')?.innerText ?? null`),
        "the error box",
        30_000,
      );
      // The time the file holds, which trails the panel's clock by the capture's start-up.
      const recorded = box.match(/The sound capture ended after (\d\d:\d\d) recorded: /)?.[1];
      assert.ok(recorded, `the error box gives the time recorded: ${box}`);
      await shot("lifecycle-03-capture-ended");
      assert.equal(await press("STOP"), true);
      await waitFor(() => text().then((t) => t.includes(`Time duration: ${recorded}. The sound capture had ended before the stop.`)), "the stop notice");
    } finally {
      execFileSync("pactl", ["load-module", "module-null-sink", "sink_name=test_sink", "sink_properties=device.description=BlackHole_Test"], {
        env: env.env,
      });
    }
  });

  test("STOP, then the window manager's close request once the sound has ended: the window says it saves, then closes with the whole recording in one MP4", async () => {
    const { before, uploadsBefore, started } = await recordScreen();
    await app.clickButton("STOP");
    const recordedMs = Date.now() - started - 1000;
    // Once the native sound has ended, only the page knows that the recording is not saved yet:
    // its video is still handed over and joined.
    await waitFor(async () => (await app.call("is_system_audio_recording")).value === false, "the sound's end", 30_000);
    await closeWindow();
    // The window stays while the stop hands the video over and joins it, and says so.
    const saving = await waitFor(
      () => question().then((q) => q?.includes("Saving") ? q : null, () => "ended"),
      "the saving notice or the window's end",
    );
    if (saving !== "ended") {
      assert.match(saving, /Saving the recording…[\s\S]*It is kept on this computer and not uploaded\./);
      await shot("lifecycle-04-saving-before-close").catch(() => {});
    }
    await waitFor(() => env.processes().length === 0, "the program to end", 180_000);
    await app.close();
    app = null;
    const mp4 = loneMp4(before);
    assert.ok(mp4, `one MP4 and no source left: ${newFiles(before).join(", ")}`);
    assertWholeRecording(mp4, recordedMs);
    assert.deepEqual(uploads().slice(uploadsBefore), []);
  });

  test("STOP, Logout 300 ms later, another sign-in: the recording is kept as its MP4 and nothing is uploaded under either token", async () => {
    const { before, uploadsBefore, started } = await recordScreen();
    // The next sign-in gets a token of its own.
    const other = { id: "user-b", email: "bea@example.com", firstName: "Bea", lastName: "B", fullName: "Bea B", avatar: "", defaultAvatar: null };
    const answer = { data: { user: other, accessToken: "token-b", refreshToken: "r", iat: 1700000000, exp: 1900000000 } };
    await fetch(`${fake.url}/_fake/behave`, { method: "POST", body: JSON.stringify({ route: "login", body: answer, times: 1 }) });

    await app.clickButton("STOP");
    const recordedMs = Date.now() - started - 1000;
    await sleep(300);
    assert.equal(await press("Logout"), true);
    await waitFor(() => text().then((t) => t.includes("Signing out stops the recording…")), "the sign-out notice");
    await shot("lifecycle-05-signing-out-during-the-stop");
    await signIn();
    const mp4 = await waitFor(() => loneMp4(before), "the MP4 alone", 180_000);
    assertWholeRecording(mp4, recordedMs);
    await sleep(2000);
    assert.deepEqual(uploads().slice(uploadsBefore), []);
    // The second sign-in holds a token of its own, which no request of the recording carried.
    assert.deepEqual(await app.call("plugin:token-store|read"), { ok: true, value: "token-b" });
  });
});

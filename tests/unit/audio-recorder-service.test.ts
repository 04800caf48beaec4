import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setAccessToken } from "../../src/lib/accessToken";
import { setTransport } from "../../src/lib/native";
import { AudioRecorderService } from "../../src/services/audioRecorder";
import { FakeTransport } from "../support/fake-transport";

let fake: FakeTransport;
beforeEach(() => {
  fake = new FakeTransport();
  setTransport(fake);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  setAccessToken(null);
});

describe("AudioRecorderService", () => {
  it.each([
    [["blackhole 2ch"], true],
    [["USB Audio CODEC"], true],
    [["MacBook Pro Microphone"], true],
    [["HDMI Output", "Monitor of Built-in"], false],
  ])("devices %j count as system audio: %s", async (names, expected) => {
    const devices = names.map((name, index) => ({ name, index }));
    fake.on("get_audio_devices", () => devices).on("find_system_audio_device", () => devices[0]);
    await expect(AudioRecorderService.checkVirtualAudioDevices()).resolves.toEqual({
      hasSystemDevice: expected,
      devices,
      recommendedDevice: devices[0],
    });
  });

  it("answers no device at all when the list cannot be read", async () => {
    fake.on("get_audio_devices", () => {
      throw "No audio devices found";
    });
    await expect(AudioRecorderService.checkVirtualAudioDevices()).resolves.toEqual({ hasSystemDevice: false, devices: [] });
  });

  it.each(["", "   "])("refuses a stop with the token %j and invokes nothing", async (token) => {
    setAccessToken(token);
    await expect(AudioRecorderService.stopRecording({ allowSummarize: true })).rejects.toThrow(
      "Failed to stop recording: Error: accessToken is required",
    );
    expect(fake.commands()).toEqual([]);
  });

  it("wraps a failed native stop in both prefixes", async () => {
    setAccessToken("t");
    fake.on("stop_and_upload_system_audio_recording", () => {
      throw "Failed to stop recording: Not currently recording";
    });
    await expect(AudioRecorderService.stopRecording()).rejects.toThrow(
      "Failed to stop recording: Error: Failed to stop and upload recording: Failed to stop recording: Not currently recording",
    );
    expect(fake.callsOf("stop_and_upload_system_audio_recording")).toEqual([
      {
        storageApiBaseUrl: "http://localhost:8085/api/v1",
        accessToken: "t",
        summarizeApiBaseUrl: "http://localhost:8082/api/v1",
        allowSummarize: false,
        allowUploadToStorage: false,
      },
    ]);
  });

  it("falls back to a path of its own when the native path choice fails", async () => {
    fake
      .on("get_default_recording_path", () => {
        throw "Path not writable: x";
      })
      .on("generate_recording_filename", () => {
        throw "no";
      })
      .on("get_default_recordings_directory", () => "/rec")
      .on("prepare_recording_path", (args) => args.path);
    const path = await AudioRecorderService.getDefaultRecordingPath("WAV");
    expect(path).toMatch(/^\/rec\/recording-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.wav$/);
    expect(fake.commands().map((c) => c.cmd)).toEqual([
      "get_default_recording_path",
      "generate_recording_filename",
      "get_default_recordings_directory",
      "prepare_recording_path",
    ]);
  });

  it("sends the default settings and format when none are given, and reads a failed query as not recording", async () => {
    fake.on("start_system_audio_recording", () => null).on("generate_recording_filename", (a) => `r.${a.format}`);
    await AudioRecorderService.startRecording("/rec/a.wav");
    await AudioRecorderService.generateRecordingFilename();
    await expect(AudioRecorderService.isRecording()).resolves.toBe(false);
    expect(fake.commands().slice(0, 2)).toEqual([
      { cmd: "start_system_audio_recording", args: { outputPath: "/rec/a.wav", settings: { sample_rate: 44100, channels: 2, format: "wav" } } },
      { cmd: "generate_recording_filename", args: { format: "mp3" } },
    ]);
  });
});

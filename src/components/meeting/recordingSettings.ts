import { useEffect, useState } from "react";
import type { RecordingSettings, UIRecordingSettings } from "@/types/audio";

export const RECORDING_SETTINGS_KEY = "recording-settings";

export const DEFAULT_UI_SETTINGS: UIRecordingSettings = {
  audioSource: "system-default",
  videoQuality: "1080p",
  format: "wav",
  noiseReduction: false,
  autoGainControl: false,
  recordSystemAudio: false,
};

const TEXT_FIELDS = ["audioSource", "videoQuality", "format"] as const;
const SWITCH_FIELDS = ["noiseReduction", "autoGainControl", "recordSystemAudio"] as const;

function isSettingsObject(value: unknown): value is UIRecordingSettings {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  return (
    TEXT_FIELDS.every((key) => typeof record[key] === "string") &&
    SWITCH_FIELDS.every((key) => typeof record[key] === "boolean")
  );
}

// The stored record as it stands (extra keys included), or the defaults when nothing is stored
// or the text is not a settings object.
export function parseStoredSettings(stored: string | null): UIRecordingSettings {
  if (!stored) return DEFAULT_UI_SETTINGS;
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch (error) {
    console.error("Failed to parse saved settings:", error);
    return DEFAULT_UI_SETTINGS;
  }
  if (!isSettingsObject(parsed)) {
    console.error("Failed to parse saved settings:", "not a settings record");
    return DEFAULT_UI_SETTINGS;
  }
  return parsed;
}

const KNOWN_FORMATS = ["mp3", "wav", "mp4", "avi", "mov", "mkv"];

export function convertUISettingsToRecordingSettings(settings: UIRecordingSettings): RecordingSettings {
  let sample_rate = 0;
  if (settings.audioSource !== "system-default") {
    if (settings.videoQuality === "4k") sample_rate = 48000;
    else if (settings.videoQuality === "1440p" || settings.videoQuality === "1080p") sample_rate = 44100;
    else sample_rate = 22050;
  }
  const format = KNOWN_FORMATS.includes(settings.format) ? settings.format : "wav";
  return { sample_rate, channels: 2, format };
}

// The panel's settings record: the stored record, read at mount before the first render so that
// no START sees the defaults in its place, and written back after the read and after every change.
export function useStoredRecordingSettings() {
  const [settings, setSettings] = useState<UIRecordingSettings>(() =>
    parseStoredSettings(localStorage.getItem(RECORDING_SETTINGS_KEY)),
  );
  useEffect(() => {
    localStorage.setItem(RECORDING_SETTINGS_KEY, JSON.stringify(settings));
  }, [settings]);
  return [settings, setSettings] as const;
}

import { X } from "lucide-react";
import { Select } from "@/components/ui/select";
import { Switch } from "@/components/ui/switch";
import type { UIRecordingSettings } from "@/types/audio";

type RecordingSettings = UIRecordingSettings;

interface RecordingSettingsModalProps {
  isOpen: boolean;
  settings: RecordingSettings;
  onSettingsChange: (settings: RecordingSettings) => void;
  onClose: () => void;
}

const audioSources = [
  { value: "system-default", label: "System Default" },
  { value: "microphone", label: "Microphone" },
  { value: "speakers", label: "Speakers" },
  { value: "both", label: "Both" },
];
const videoQualities = [
  { value: "720p", label: "720p HD" },
  { value: "1080p", label: "1080p Full HD" },
  { value: "1440p", label: "1440p QHD" },
  { value: "4k", label: "4K UHD" },
];
const formats = [
  { value: "wav", label: "WAV" },
  { value: "mp4", label: "MP4" },
];
const switches = [
  { key: "noiseReduction", title: "Noise Reduction", description: "Reduce background noise during recording" },
  { key: "autoGainControl", title: "Auto Gain Control", description: "Automatically adjust microphone volume" },
  { key: "recordSystemAudio", title: "Record System Audio", description: "Include computer audio in recording" },
] as const;

export function RecordingSettingsModal({ isOpen, settings, onSettingsChange, onClose }: RecordingSettingsModalProps) {
  if (!isOpen) return null;
  const change = <K extends keyof RecordingSettings>(key: K, value: RecordingSettings[K]) =>
    onSettingsChange({ ...settings, [key]: value });
  const label = "mb-2 block text-sm font-medium text-gray-700";
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center overflow-y-auto p-4">
      <div className="absolute inset-0 bg-black/50 backdrop-blur-sm" onClick={onClose} data-testid="settings-backdrop" />
      <div
        role="dialog"
        aria-label="Recording Settings"
        className="relative my-4 max-h-[90vh] w-full max-w-md overflow-y-auto rounded-2xl bg-white p-4 shadow-2xl sm:my-8 sm:p-6"
      >
        <div className="mb-6 flex items-start justify-between">
          <div>
            <h2 className="text-xl font-bold text-gray-900">Recording Settings</h2>
            <p className="text-sm text-gray-500">Configure your recording preferences</p>
          </div>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded-md p-1 text-gray-500 hover:bg-gray-100">
            <X className="h-5 w-5" />
          </button>
        </div>
        <div className="space-y-6">
          <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
            <div>
              <span className={label}>Audio Source</span>
              <Select options={audioSources} value={settings.audioSource} onChange={(v) => change("audioSource", v)} />
            </div>
            <div>
              <span className={label}>Video Quality</span>
              <Select options={videoQualities} value={settings.videoQuality} onChange={(v) => change("videoQuality", v)} />
            </div>
          </div>
          <div>
            <span className={label}>Format</span>
            <Select options={formats} value={settings.format} onChange={(v) => change("format", v)} />
          </div>
          {switches.map(({ key, title, description }) => (
            <div key={key} className="flex items-center justify-between gap-4 rounded-lg bg-gray-50 p-3">
              <div>
                <div className="font-medium text-gray-700">{title}</div>
                <div className="text-sm text-gray-500">{description}</div>
              </div>
              <Switch checked={settings[key]} onChange={(checked) => change(key, checked)} />
            </div>
          ))}
        </div>
        <div className="mt-6 flex justify-end border-t border-gray-200 pt-4">
          <button
            type="button"
            onClick={onClose}
            className="rounded-lg bg-[#47E2BE] px-4 py-2 font-medium text-gray-950 uppercase transition-colors hover:bg-[#6ee1c6]"
          >
            Save Settings
          </button>
        </div>
      </div>
    </div>
  );
}

import { Download, TriangleAlert } from "lucide-react";

interface PlatformInstructions {
  title: string;
  steps: string[];
  linkText: string;
  link: string;
}

export const platformInstructions: Record<"mac" | "windows" | "linux", PlatformInstructions> = {
  mac: {
    title: "macOS Setup",
    steps: [
      "Download and install BlackHole from GitHub",
      "Open Audio MIDI Setup (Applications > Utilities)",
      "Create a Multi-Output Device with your speakers and BlackHole",
      "Set the Multi-Output Device as your system output",
      "Set BlackHole as your system input for recording",
    ],
    linkText: "Download BlackHole",
    link: "https://github.com/ExistentialAudio/BlackHole",
  },
  windows: {
    title: "Windows Setup",
    steps: [
      "Download and install VB-Audio Virtual Cable",
      "Restart your computer after installation",
      "Set VB-Audio Virtual Cable as your default playback device",
      "Set VB-Audio Virtual Cable as your default recording device",
      "Configure your applications to use the virtual cable",
    ],
    linkText: "Download VB-Audio Cable",
    link: "https://vb-audio.com/Cable/",
  },
  linux: {
    title: "Linux Setup",
    steps: [
      "Install PulseAudio if not already installed",
      "Load the PulseAudio loopback module",
      "Configure PulseAudio to create virtual devices",
      "Set up audio routing between applications",
      "Configure your system to use the virtual devices",
    ],
    linkText: "Learn about PulseAudio",
    link: "https://www.freedesktop.org/wiki/Software/PulseAudio/",
  },
};

export function instructionsFor(platform: string): PlatformInstructions {
  const name = platform.toLowerCase();
  if (name.includes("mac")) return platformInstructions.mac;
  if (name.includes("win")) return platformInstructions.windows;
  return platformInstructions.linux;
}

export function VirtualAudioSetup({ onClose }: { onClose: () => void }) {
  const set = instructionsFor(navigator.platform ?? "");
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      <div role="dialog" aria-label="System Audio Setup Required" className="mx-4 w-full max-w-md rounded-lg bg-white p-6 shadow-xl">
        <div className="mb-4 flex items-center gap-3">
          <TriangleAlert className="h-6 w-6 text-amber-600" />
          <h3 className="text-lg font-semibold text-gray-900">System Audio Setup Required</h3>
        </div>
        <p className="mb-4 text-sm text-gray-600">
          To record system audio, you need to install a virtual audio device that can capture the sounds emitted by
          your computer.
        </p>
        <h4 className="mb-2 font-medium text-gray-900">{set.title}</h4>
        <ol className="mb-6 space-y-1 text-sm text-gray-600">
          {set.steps.map((step, index) => (
            <li key={step} className="flex gap-2">
              <span className="font-medium text-blue-600">{index + 1}.</span>
              <span>{step}</span>
            </li>
          ))}
        </ol>
        <div className="flex gap-3">
          <a
            href={set.link}
            target="_blank"
            rel="noopener noreferrer"
            className="flex flex-1 items-center justify-center gap-2 rounded-md bg-blue-600 px-4 py-2 text-white transition-colors hover:bg-blue-700"
          >
            <Download className="h-4 w-4" />
            {set.linkText}
          </a>
          <button
            type="button"
            onClick={onClose}
            className="rounded-md bg-gray-100 px-4 py-2 text-gray-700 transition-colors hover:bg-gray-200"
          >
            Close
          </button>
        </div>
        <div className="mt-4 rounded-md bg-blue-50 p-3 text-xs text-blue-800">
          <strong>Note:</strong> After installing the virtual audio device, restart this application and try recording
          again.
        </div>
      </div>
    </div>
  );
}

// The frames of a screen capture, counted as a video of the page that is never shown plays them.
// The web view's recorder stamps each frame it takes 1/30 s after the one before, whatever the
// rate the screen gives them at: the frames counted against the wall clock tell the join the rate
// its timestamps run at.
export interface FrameCounter {
  // The frames shown so far; null when the web view does not count them.
  count(): number | null;
  stop(): void;
}

export function countFrames(tracks: MediaStreamTrack[]): FrameCounter | null {
  if (tracks.length === 0 || typeof document === "undefined") return null;
  const video = document.createElement("video");
  if (typeof video.getVideoPlaybackQuality !== "function") return null;
  video.muted = true;
  video.srcObject = new MediaStream(tracks);
  video.play()?.catch((error: unknown) => console.warn("The screen's frames cannot be counted:", error));
  return {
    count: () => video.getVideoPlaybackQuality().totalVideoFrames,
    stop: () => {
      video.pause();
      video.srcObject = null;
    },
  };
}

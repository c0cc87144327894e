// A camera track playing on the page, with and without background blur.
import { createLocalVideoTrack, type LocalVideoTrack, VideoPresets } from "livekit-client";
import { BackgroundProcessor } from "@livekit/track-processors";

let track: LocalVideoTrack | null = null;

declare global {
  interface Window {
    camera(): Promise<void>;
    blur(on: boolean): Promise<void>;
  }
}

window.camera = async () => {
  track = await createLocalVideoTrack({ resolution: VideoPresets.h720.resolution });
  const video = track.attach();
  video.muted = true;
  document.body.appendChild(video);
};

window.blur = async (on) => {
  if (!track) throw new Error("no camera");
  if (!on) return track.stopProcessor();
  const base = new URL("/media/background/0.10.14/", location.href).href;
  await track.setProcessor(BackgroundProcessor({
    mode: "background-blur", blurRadius: 14,
    assetPaths: { tasksVisionFileSet: base + "wasm", modelAssetPath: base + "selfie_segmenter.tflite" },
  }));
};
document.title = "ready";

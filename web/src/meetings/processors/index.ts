// The call's two processors as the call media puts them on its own tracks.
import type { LocalAudioTrack, LocalVideoTrack } from "livekit-client";
import { NO_BLUR, SHELL_NO_BLUR, type Processors, type ProcessorHost } from "../call/callMedia.js";
import { LocalNoiseProcessor } from "./LocalNoiseProcessor.js";

export const BLUR_RADIUS = 14;
const BACKGROUND_BASE = "/media/background/0.10.14/";

/** Where the segmenter's files are, resolved against the page address. */
export function blurAssetPaths(page: string = location.href) {
  return {
    tasksVisionFileSet: new URL(BACKGROUND_BASE + "wasm", page).href,
    modelAssetPath: new URL(BACKGROUND_BASE + "selfie_segmenter.tflite", page).href,
  };
}

type Blur = typeof import("@livekit/track-processors");
let blurLoad: Promise<Blur> | null = null;
const loadBlur = () => (blurLoad ??= import("@livekit/track-processors").catch((e) => {
  blurLoad = null;
  throw e;
}));

async function tryNoise(track: LocalAudioTrack, algorithm: "gtcrn" | "rnnoise", onFailure: () => void): Promise<LocalNoiseProcessor | null> {
  const p = new LocalNoiseProcessor(onFailure, algorithm);
  try {
    await track.setProcessor(p);
    return p;
  } catch {
    await track.stopProcessor().catch(() => undefined);
    return null;
  }
}

/**
 * Inside the shell the page never holds the microphone's samples or the camera's
 * pictures (the shell sends them itself): the shell's own noise suppression runs on
 * the microphone, and neither processor of the page can run.
 */
export const shellProcessors: Processors = {
  async attachNoise() {
    return null;
  },
  async blur(_host: ProcessorHost, _track: LocalVideoTrack, on: boolean) {
    if (on) throw new Error(SHELL_NO_BLUR);
  },
};

export const callProcessors: Processors = {
  async attachNoise(host: ProcessorHost, track: LocalAudioTrack, onFailure: () => void) {
    const failed = () => {
      void track.stopProcessor().catch(() => undefined);
      onFailure();
    };
    const p = (await tryNoise(track, "gtcrn", failed)) ?? (await tryNoise(track, "rnnoise", failed));
    if (!p) {
      console.warn("The extra noise filter could not start; keeping basic noise reduction");
      await track.mediaStreamTrack.applyConstraints({ noiseSuppression: true }).catch(() => undefined);
      return null;
    }
    if (!host.stillCurrent()) {
      await track.stopProcessor().catch(() => undefined);
      return null;
    }
    return { setEnabled: (on: boolean) => p.setEnabled(on), stop: () => track.stopProcessor() };
  },

  async blur(_host: ProcessorHost, track: LocalVideoTrack, on: boolean) {
    if (!on) return track.stopProcessor();
    const lib = await loadBlur();
    if (!lib.supportsBackgroundProcessors()) throw new Error(NO_BLUR);
    const make = (delegate: "GPU" | "CPU") =>
      lib.BackgroundProcessor({ mode: "background-blur", blurRadius: BLUR_RADIUS, assetPaths: blurAssetPaths(), segmenterOptions: { delegate } });
    try {
      await track.setProcessor(make("GPU"));
    } catch {
      await track.stopProcessor().catch(() => undefined);
      console.warn("Background blur on the graphics chip failed, trying the processor");
      await track.setProcessor(make("CPU"));
    }
  },
};

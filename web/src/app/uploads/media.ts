// Picture size, duration and a small JPEG thumbnail of a photo or video, measured
// in the page before the upload is prepared. Anything that cannot be read gives
// nulls and the upload goes on without them.
import { clock } from "../api/clock.js";

export interface MediaFacts {
  width: number | null;
  height: number | null;
  duration_ms: number | null;
  thumb: Blob | null;
}

export const THUMB_LONGEST_SIDE = 640;
export const THUMB_QUALITY = 0.8;
export const VIDEO_FACTS_TIMEOUT_MS = 10_000;

const NOTHING: MediaFacts = { width: null, height: null, duration_ms: null, thumb: null };

/** The thumbnail's pixel size: the longer side at most 640, never below 1. */
export function thumbSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, THUMB_LONGEST_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

async function drawThumb(source: CanvasImageSource, width: number, height: number): Promise<Blob | null> {
  const size = thumbSize(width, height);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) return null;
  context.drawImage(source, 0, 0, size.width, size.height);
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(blob), "image/jpeg", THUMB_QUALITY));
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("not an image"));
    image.src = url;
  });
}

async function photoFacts(file: File): Promise<MediaFacts> {
  const url = URL.createObjectURL(file);
  try {
    const image = await loadImage(url);
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    if (!width || !height) return NOTHING;
    let thumb: Blob | null = null;
    if (file.type !== "image/gif") {
      thumb = await drawThumb(image, width, height);
      // A thumbnail that is no smaller than the photo is of no use.
      if (thumb && thumb.size >= file.size) thumb = null;
    }
    return { width, height, duration_ms: null, thumb };
  } finally {
    URL.revokeObjectURL(url);
  }
}

function videoFacts(file: File): Promise<MediaFacts> {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(file);
    const video = document.createElement("video");
    let settled = false;
    const finish = (facts: MediaFacts) => {
      if (settled) return;
      settled = true;
      clock().clearTimeout(timer);
      video.removeAttribute("src");
      video.load();
      URL.revokeObjectURL(url);
      resolve(facts);
    };
    const timer = clock().setTimeout(() => finish(NOTHING), VIDEO_FACTS_TIMEOUT_MS);
    video.muted = true;
    video.playsInline = true;
    video.preload = "metadata";
    video.onerror = () => finish(NOTHING);
    video.onloadedmetadata = () => {
      const duration = video.duration;
      video.currentTime = Math.min(1, Number.isFinite(duration) ? duration / 2 : 1);
    };
    video.onseeked = () => {
      const width = video.videoWidth;
      const height = video.videoHeight;
      const duration = video.duration;
      const thumb = width && height ? drawThumb(video, width, height) : Promise.resolve(null);
      thumb.then(
        (blob) =>
          finish({
            width: width || null,
            height: height || null,
            duration_ms: Number.isFinite(duration) ? Math.round(duration * 1_000) : null,
            thumb: blob,
          }),
        () => finish(NOTHING),
      );
    };
    video.src = url;
  });
}

/** What can be measured of a photo or a video; all nulls for other kinds or on any failure. */
export async function mediaMetadata(file: File, kind: string): Promise<MediaFacts> {
  try {
    if (kind === "photo") return await photoFacts(file);
    if (kind === "video") return await videoFacts(file);
  } catch {
    // Unreadable media uploads without facts.
  }
  return NOTHING;
}

/** Whether this browser can record voice notes in one of the formats the service takes. */
export function canRecordVoice(): boolean {
  if (typeof MediaRecorder === "undefined" || typeof MediaRecorder.isTypeSupported !== "function") return false;
  return ["audio/webm;codecs=opus", "audio/webm", "audio/mp4"].some((type) => MediaRecorder.isTypeSupported(type));
}

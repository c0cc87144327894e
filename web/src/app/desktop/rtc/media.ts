// The page's media pieces the layer is built from: a track painted from the engine's
// pictures (a canvas captured as a stream), a silent sound track standing for sound
// the shell plays or sends itself, and media streams. Tests give fakes of their own.

export interface PaintedTrack {
  track: MediaStreamTrack;
  /** Paints one RGBA picture (rows without padding, from `offset` of `data`). */
  paint(data: ArrayBuffer, offset: number, width: number, height: number): void;
}

export interface MediaPlatform {
  paintedTrack(width: number, height: number): PaintedTrack;
  silentTrack(): MediaStreamTrack;
  stream(tracks: MediaStreamTrack[]): MediaStream;
}

let sound: AudioContext | null = null;

export const browserMedia: MediaPlatform = {
  paintedTrack(width, height) {
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(2, width);
    canvas.height = Math.max(2, height);
    const g = canvas.getContext("2d", { alpha: false });
    if (!g || typeof canvas.captureStream !== "function") throw new DOMException("This system cannot show call video.", "NotSupportedError");
    g.fillStyle = "#000";
    g.fillRect(0, 0, canvas.width, canvas.height);
    // Frames only when asked for: this web view's capture of a canvas that changes by
    // itself hands on a picture only now and then.
    const track = canvas.captureStream(0).getVideoTracks()[0] as (MediaStreamTrack & { requestFrame?: () => void }) | undefined;
    if (!track) throw new DOMException("This system cannot show call video.", "NotSupportedError");
    return {
      track,
      paint(data, offset, w, h) {
        if (canvas.width !== w || canvas.height !== h) {
          canvas.width = w;
          canvas.height = h;
        }
        g.putImageData(new ImageData(new Uint8ClampedArray(data, offset, w * h * 4), w, h), 0, 0);
        track.requestFrame?.();
      },
    };
  },
  silentTrack() {
    sound ??= new AudioContext();
    const track = sound.createMediaStreamDestination().stream.getAudioTracks()[0];
    if (!track) throw new DOMException("This system cannot play call sound.", "NotSupportedError");
    return track;
  },
  stream: (tracks) => new MediaStream(tracks),
};

let platform: MediaPlatform = browserMedia;

export const media = (): MediaPlatform => platform;

/** For tests: the pieces to build tracks from. */
export function useMediaPlatform(next: MediaPlatform): void {
  platform = next;
}

/** Gives a platform object a value of its own for a property its prototype defines. */
export function own<T extends object>(target: T, key: string, value: unknown): T {
  Object.defineProperty(target, key, { value, configurable: true, writable: true, enumerable: true });
  return target;
}

export function randomToken(prefix: string): string {
  const bytes = crypto.getRandomValues(new Uint8Array(9));
  return prefix + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** A name as the engine takes it into a description: a short token. */
export function msidToken(value: string | undefined, fallback: string): string {
  const cleaned = (value ?? "").replace(/[^A-Za-z0-9_.{}|~+-]/g, "-").slice(0, 64);
  return cleaned === "" ? fallback : cleaned;
}

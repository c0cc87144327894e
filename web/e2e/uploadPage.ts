// Test page for the upload client in a real browser: direct PUTs to the storage
// host, and the media facts measured by Chromium's own decoders.
import { mediaMetadata, resumableUpload, workspaceUpload } from "../src/app/uploads/index.js";

function pattern(size: number, seed: number): Uint8Array {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 31 + seed) & 255;
  return bytes;
}

async function sha256(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as BufferSource));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

function canvasBlob(width: number, height: number, type: string, noise = true): Promise<Blob> {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext("2d")!;
  // Noise, so that the lossless file is larger than a small JPEG of it.
  const image = g.createImageData(width, height);
  for (let i = 0; i < image.data.length; i++) image.data[i] = i % 4 === 3 ? 255 : noise ? (Math.random() * 256) | 0 : 90;
  g.putImageData(image, 0, 0);
  return new Promise((resolve) => canvas.toBlob((b) => resolve(b!), type));
}

// A 1x1 GIF, as the browser cannot encode one.
const GIF = Uint8Array.from(atob("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="), (c) => c.charCodeAt(0));

async function recordedVideo(): Promise<Blob> {
  const canvas = document.createElement("canvas");
  canvas.width = 320;
  canvas.height = 240;
  const g = canvas.getContext("2d")!;
  const stream = canvas.captureStream(30);
  const recorder = new MediaRecorder(stream, { mimeType: "video/webm" });
  const parts: Blob[] = [];
  recorder.ondataavailable = (e) => parts.push(e.data);
  const stopped = new Promise((r) => (recorder.onstop = r));
  recorder.start(100);
  const started = performance.now();
  while (performance.now() - started < 2500) {
    g.fillStyle = `hsl(${Math.round(performance.now() / 10) % 360} 80% 50%)`;
    g.fillRect(0, 0, 320, 240);
    await new Promise((r) => setTimeout(r, 30));
  }
  recorder.stop();
  await stopped;
  return new Blob(parts, { type: "video/webm" });
}

async function facts(file: File, kind: string) {
  const f = await mediaMetadata(file, kind);
  let thumb: { type: string; size: number; width: number; height: number } | null = null;
  if (f.thumb) {
    const bitmap = await createImageBitmap(f.thumb);
    thumb = { type: f.thumb.type, size: f.thumb.size, width: bitmap.width, height: bitmap.height };
  }
  return { width: f.width, height: f.height, duration_ms: f.duration_ms, thumb, fileSize: file.size };
}

const page = {
  async direct(url: string, size: number, seed: number) {
    const bytes = pattern(size, seed);
    const progress: number[] = [];
    await resumableUpload(url, new Blob([bytes as BlobPart]), (n) => progress.push(n));
    return { last: progress.at(-1), sha256: await sha256(bytes) };
  },
  async workspaceFile(api: string, token: string, workspace: string, size: number) {
    const bytes = pattern(size, 5);
    const file = new File([bytes as BlobPart], "big.bin", { type: "application/octet-stream", lastModified: 1_700_000_000_000 });
    const request = async <T,>(path: string, body?: unknown): Promise<T> => {
      const answer = await fetch(`${api}/api/v1${path}`, {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify(body ?? {}),
      });
      if (!answer.ok) throw new Error(`${path}: ${answer.status} ${await answer.text()}`);
      return (await answer.json()) as T;
    };
    const id = await workspaceUpload(workspace, file, () => {}, undefined, request, () => "file");
    return { id, sha256: await sha256(bytes) };
  },
  async photo(width: number, height: number) {
    return facts(new File([await canvasBlob(width, height, "image/png")], "p.png", { type: "image/png" }), "photo");
  },
  async gif() {
    return facts(new File([GIF as BlobPart], "g.gif", { type: "image/gif" }), "photo");
  },
  // A plain 4x4 PNG is smaller than any JPEG of it.
  async tinyPhoto() {
    return facts(new File([await canvasBlob(4, 4, "image/png", false)], "t.png", { type: "image/png" }), "photo");
  },
  async video() {
    return facts(new File([await recordedVideo()], "v.webm", { type: "video/webm" }), "video");
  },
  async notAVideo() {
    return facts(new File([pattern(1000, 1) as BlobPart], "x.mp4", { type: "video/mp4" }), "video");
  },
};

Object.assign(globalThis, { uploadPage: page });
const ready = document.createElement("div");
ready.id = "ready";
document.body.append(ready);

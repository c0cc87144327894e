// A sticker on its own: animated, or with reduced motion its first frame drawn still.
import { useEffect, useRef, useState } from "react";
import { STICKER_MAX_BYTES, useStableLink, type Attachment } from "../../app/files/index.js";

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

async function firstFrame(url: string, signal: AbortSignal): Promise<ImageBitmap> {
  const answer = await fetch(url, { signal, referrerPolicy: "no-referrer" });
  if (!answer.ok || !answer.body) throw new Error("sticker unavailable");
  const reader = answer.body.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > STICKER_MAX_BYTES) throw new Error("sticker too large");
    parts.push(value);
  }
  return createImageBitmap(new Blob(parts as BlobPart[]));
}

export function StickerImage({ attachment }: { attachment: Attachment }) {
  const link = useStableLink(attachment.url);
  const [still] = useState(reducedMotion);
  const [failed, setFailed] = useState(!attachment.url);
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (!still || !link.source) return;
    const controller = new AbortController();
    firstFrame(link.source, controller.signal).then((frame) => {
      const c = canvas.current;
      if (!c) return;
      c.width = frame.width;
      c.height = frame.height;
      c.getContext("2d")?.drawImage(frame, 0, 0);
    }, () => !controller.signal.aborted && setFailed(true));
    return () => controller.abort();
  }, [still, link.source]);
  if (failed || !link.source) return <span className="sticker-failed">Sticker</span>;
  if (still) return <canvas ref={canvas} className="sticker" role="img" aria-label={attachment.name} />;
  return <img className="sticker" src={link.source} alt={attachment.name} referrerPolicy="no-referrer" onError={() => !link.renew() && setFailed(true)} />;
}

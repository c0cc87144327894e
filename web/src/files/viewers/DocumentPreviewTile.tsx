// The first page of a PDF as a picture in file lists. Pictures are made one at a
// time, only for tiles near the view, and the last 24 are kept (never those of
// restricted files).
import { useEffect, useRef, useState } from "react";
import type { Attachment } from "../../app/files/index.js";
import { tabSession } from "../../app/api/index.js";
import { isSecureLink } from "../sharing/paths.js";
import { fetchLimited } from "./fetchLimited.js";
import { safeName } from "../../app/names/index.js";

export const PICTURE_LIMIT = 41_943_040;
const CACHE_SIZE = 24;
const FETCH_MS = 30_000;

interface Picture {
  url: string;
  pages: number;
}

const cache = new Map<string, Picture>();
let queue: Promise<unknown> = Promise.resolve();

/** One after another, whatever each outcome. */
function serial<T>(work: () => Promise<T>): Promise<T> {
  const run = queue.then(work, work);
  queue = run.catch(() => undefined);
  return run;
}

function remember(key: string, picture: Picture): void {
  cache.set(key, picture);
  while (cache.size > CACHE_SIZE) {
    const oldest = cache.keys().next().value as string;
    URL.revokeObjectURL(cache.get(oldest)!.url);
    cache.delete(oldest);
  }
}

export async function makePicture(a: Pick<Attachment, "id" | "url" | "bytes" | "restricted">): Promise<Picture | null> {
  if (!a.url || !a.bytes || a.bytes > PICTURE_LIMIT || !isSecureLink(a.url)) return null;
  const key = `${tabSession().uid() ?? ""}:${a.id}:${a.bytes}`;
  const kept = cache.get(key);
  if (kept) return kept;
  return serial(async () => {
    const signal = AbortSignal.timeout(FETCH_MS);
    const bytes = await fetchLimited(a.url!, { limit: PICTURE_LIMIT, tooLarge: "too large", restricted: a.restricted, signal, cache: a.restricted ? "no-store" : "default" });
    const { firstPagePicture } = await import("./renderPdf.js");
    const made = await firstPagePicture(bytes);
    const picture = { url: URL.createObjectURL(made.picture), pages: made.pages };
    if (!a.restricted) remember(key, picture);
    return picture;
  }).catch(() => null);
}

export function DocumentPreviewTile({ attachment }: { attachment: Attachment }) {
  const tile = useRef<HTMLSpanElement>(null);
  const [picture, setPicture] = useState<Picture | null>(null);
  useEffect(() => {
    const el = tile.current;
    if (!el) return;
    let gone = false;
    const start = () => void makePicture(attachment).then((p) => !gone && setPicture(p));
    if (typeof IntersectionObserver === "undefined") {
      start();
      return () => void (gone = true);
    }
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) {
        observer.disconnect();
        start();
      }
    }, { rootMargin: "100px" });
    observer.observe(el);
    return () => {
      gone = true;
      observer.disconnect();
    };
  }, [attachment]);
  return (
    <span ref={tile} className="doc-tile row justify-center relative full-width full-height">
      {picture ? (
        <>
          <img className="max-w-full" src={picture.url} alt={`First page of ${safeName(attachment.name)}`} />
          <span className="doc-tile-badge absolute rounded-pill text-white text-12">{picture.pages} {picture.pages === 1 ? "page" : "pages"}</span>
        </>
      ) : (
        <span className="text-vor text-13 semibold">PDF · Preview</span>
      )}
    </span>
  );
}

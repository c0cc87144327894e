// Opening a task's or a comment's file: photos and videos in the media viewer,
// text in the text viewer, both loaded on first use; anything else is a link.
import { lazy, Suspense, useState } from "react";
import { isTextFile, type Attachment } from "../../app/files/index.js";

const MediaViewer = lazy(() => import("../../chat/index.js").then((m) => ({ default: m.MediaViewer })));
const TextViewer = lazy(() => import("../../files/index.js").then((m) => ({ default: m.TextViewer })));

export const isMedia = (a: Pick<Attachment, "kind">) => a.kind === "photo" || a.kind === "video";

export function useFileViewer() {
  const [open, setOpen] = useState<{ items: Attachment[]; index: number } | { text: Attachment } | null>(null);
  const show = (items: readonly Attachment[], id: string) => {
    const item = items.find((a) => a.id === id);
    if (!item) return;
    if (isMedia(item)) {
      const media = items.filter(isMedia);
      setOpen({ items: media, index: media.indexOf(item) });
    } else if (isTextFile(item)) setOpen({ text: item });
    else if (item.url) window.open(item.url, "_blank", "noopener,noreferrer");
  };
  const node = open ? (
    <Suspense fallback={null}>
      {"text" in open ? (
        <TextViewer fileId={open.text.id} url={open.text.url} onClose={() => setOpen(null)} />
      ) : (
        <MediaViewer items={open.items} index={open.index} onIndex={(index) => setOpen({ ...open, index })} onClose={() => setOpen(null)} />
      )}
    </Suspense>
  ) : null;
  return { show, node, isOpen: open !== null };
}

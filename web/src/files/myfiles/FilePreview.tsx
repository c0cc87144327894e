// A personal or transferred file shown in the client: pictures and videos in the
// media viewer, documents in the document viewer, text streamed up to its limit,
// anything else offered as a copy to save.
import { useEffect, useState } from "react";
import { fileKindOfMime } from "../../app/format/index.js";
import { officeKind, type Attachment } from "../../app/files/index.js";
import { safeName, savedName } from "../../app/names/index.js";
import { Button, Dialog, Spinner } from "../../app/ui/index.js";
import { MediaViewer } from "../../chat/index.js";
import { isSecureLink, TEXT_LIMIT } from "../sharing/paths.js";
import { DocViewer } from "../viewers/lazy.js";

export interface PreviewFile {
  id: string;
  name: string;
  mime: string;
  bytes: number;
  url: string;
}

export function FilePreview({ file, onClose }: { file: PreviewFile; onClose(): void }) {
  if (!isSecureLink(file.url)) {
    return (
      <Dialog title="File unavailable" onClose={onClose} compact actions={<Button onClick={onClose}>Close</Button>}>
        <p>Refresh this view to renew the file link.</p>
      </Dialog>
    );
  }
  const kind = fileKindOfMime(file.mime);
  if (kind === "photo" || kind === "video") {
    const item: Attachment = {
      id: file.id, name: file.name, kind, mime: file.mime, bytes: file.bytes, width: null, height: null, duration_ms: null, peaks: null,
      url: file.url, thumb_url: null,
    };
    return <MediaViewer items={[item]} index={0} onIndex={() => undefined} onClose={onClose} />;
  }
  if (officeKind(file.name)) {
    const opening = <Dialog title="Opening file" onClose={onClose} compact><p><Spinner /> Loading preview…</p></Dialog>;
    return <DocViewer url={file.url} name={file.name} onClose={onClose} opening={opening} />;
  }
  const audio = file.mime.startsWith("audio/");
  const text = file.mime.startsWith("text/");
  return (
    <Dialog title={safeName(file.name)} onClose={onClose}
      actions={<><a className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" href={file.url} download={savedName(file.name)} referrerPolicy="no-referrer">Save a copy</a><Button onClick={onClose}>Close</Button></>}>
      {audio ? <audio src={file.url} controls /> : text ? <StreamedText url={file.url} /> : (
        <p>This file type has no in-app preview. Save a copy to open it with a compatible app.</p>
      )}
    </Dialog>
  );
}

function StreamedText({ url }: { url: string }) {
  const [state, setState] = useState<{ text?: string; note?: string }>({});
  useEffect(() => {
    const abort = new AbortController();
    (async () => {
      const response = await fetch(url, { signal: abort.signal, referrerPolicy: "no-referrer" });
      if (!response.ok) return setState({ note: "Refresh to renew this file link." });
      if (!response.body) return setState({ note: "The file is empty." });
      const reader = response.body.getReader();
      const decoder = new TextDecoder("utf-8");
      let text = "";
      let size = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        size += value.length;
        if (size > TEXT_LIMIT) {
          await reader.cancel();
          return setState({ note: "This file is too large to preview. Save a copy instead." });
        }
        text += decoder.decode(value, { stream: true });
      }
      text += decoder.decode();
      setState(size === 0 ? { note: "The file is empty." } : { text });
    })().catch(() => !abort.signal.aborted && setState({ note: "Refresh to renew this file link." }));
    return () => abort.abort();
  }, [url]);
  if (state.note) return <p>{state.note}</p>;
  if (state.text === undefined) return <p><Spinner /> Opening text…</p>;
  return <pre className="text-plain flush bg-surface rounded-md pad-3 pre-wrap text-14">{state.text}</pre>;
}

// Full-window previews of PDFs, Word documents, presentations and spreadsheets.
// The readers are loaded only when a document of their kind is opened.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { officeKind } from "../../app/files/index.js";
import { DisplayName, safeName, savedName } from "../../app/names/index.js";
import { failureSentence, ViewerFailure } from "./failure.js";
import { FileDownload } from "./FileDownload.js";
import { fetchLimited } from "./fetchLimited.js";
import { safePackage } from "./officePackage.js";
import { readSheets, type Sheet } from "./sheet.js";
import { SheetView } from "./SheetView.js";
import { ViewerFrame } from "./ViewerFrame.js";

export const DOCUMENT_LIMIT = 41_943_040;
export const DOC_TOO_LARGE = "That file is over 40 MB, which is too big to preview.";
export const DOC_FAILED = "That file could not be shown.";

export interface DocViewerProps {
  url: string;
  name: string;
  onClose(): void;
  feedbackAction?: ReactNode;
  headerAction?: ReactNode;
  credentials?: RequestCredentials;
  directDownloadUrl?: string | null;
  restricted?: boolean;
}

/** Slide and page width for a dialog of this width. */
export function contentWidth(dialogWidth: number): number {
  return Math.max(280, Math.min(1100, dialogWidth - 24));
}

export function pdfNote(drawn: number, pages: number): string {
  return `The first ${drawn} of ${pages} pages are shown. Download it to see the rest.`;
}

type State = { phase: "working" } | { phase: "failed"; message: string } | { phase: "shown"; note?: string; sheets?: Sheet[] };

export default function DocViewer(props: DocViewerProps) {
  const { url, name, onClose, credentials, restricted } = props;
  const [state, setState] = useState<State>({ phase: "working" });
  const body = useRef<HTMLDivElement>(null);
  const target = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const abort = new AbortController();
    let closed = false;
    const alive = () => !closed;
    const kind = officeKind(name);
    (async () => {
      const bytes = await fetchLimited(url, { limit: DOCUMENT_LIMIT, tooLarge: DOC_TOO_LARGE, credentials, restricted, signal: abort.signal });
      const width = contentWidth(body.current?.clientWidth ?? 800);
      const into = target.current!;
      if (kind === "pdf") {
        const { drawPdf } = await import("./renderPdf.js");
        const { drawn, pages } = await drawPdf(bytes, into, width, alive);
        if (alive()) setState({ phase: "shown", note: pages > drawn ? pdfNote(drawn, pages) : undefined });
        return;
      }
      if (kind === null) throw new ViewerFailure(DOC_FAILED);
      const safe = safePackage(bytes);
      if (kind === "xlsx") {
        setState({ phase: "shown", sheets: readSheets(safe.entries) });
        return;
      }
      if (kind === "docx") {
        const { drawDocx } = await import("./renderDocx.js");
        await drawDocx(safe.bytes, into, body.current?.clientWidth ?? 800);
      } else {
        const { drawPptx } = await import("./renderPptx.js");
        await drawPptx(safe.bytes, into, width);
      }
      if (alive()) setState({ phase: "shown" });
    })().catch((e: unknown) => {
      if (!alive()) return;
      setState({ phase: "failed", message: failureSentence(e, DOC_FAILED) });
    });
    return () => {
      closed = true;
      abort.abort();
    };
  }, [url, name, credentials, restricted]);

  const download = props.directDownloadUrl ? (
    <a className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" href={props.directDownloadUrl} download={savedName(name)} referrerPolicy="no-referrer">
      Download
    </a>
  ) : (
    <FileDownload url={url} name={name} credentials={credentials} />
  );

  return (
    <ViewerFrame
      label={`Preview of ${safeName(name)}`}
      title={<DisplayName name={name} />}
      onClose={onClose}
      bodyRef={body}
      actions={
        <>
          {props.headerAction}
          {props.feedbackAction}
          {download}
        </>
      }
    >
      {state.phase === "working" ? <p className="viewer-status quiet text-center">Opening the file…</p> : null}
      {state.phase === "failed" ? <p className="viewer-status quiet text-center" role="alert">{state.message} You can still download it.</p> : null}
      {state.phase === "shown" && state.note ? <p className="viewer-note rounded-sm pad-2-3 bg-marmalade-tint ink text-14">{state.note}</p> : null}
      {state.phase === "shown" && state.sheets ? <SheetView sheets={state.sheets} /> : null}
      <div ref={target} className="doc-pages stack items-center gap-3" hidden={state.phase === "failed"} />
    </ViewerFrame>
  );
}

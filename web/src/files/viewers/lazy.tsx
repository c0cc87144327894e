// The document and text viewers as lazily loaded screens: the files page carries
// neither the readers nor the viewers until one is opened.
import { lazy, Suspense, type ComponentProps, type ReactNode } from "react";
import { ViewerFrame } from "./ViewerFrame.js";

const DocViewerScreen = lazy(() => import("./DocViewer.js"));
const TextViewerScreen = lazy(() => import("./TextViewer.js"));

function Opening({ name, title = name, onClose }: { name: string; title?: string; onClose(): void }) {
  return (
    <ViewerFrame label={`Preview of ${name}`} title={title} onClose={onClose}>
      <p className="viewer-status">Opening the file…</p>
    </ViewerFrame>
  );
}

/** `opening` replaces what shows while the viewer's code loads. */
export function DocViewer({ opening, ...props }: ComponentProps<typeof DocViewerScreen> & { opening?: ReactNode }) {
  return (
    <Suspense fallback={opening ?? <Opening name={props.name} onClose={props.onClose} />}>
      <DocViewerScreen {...props} />
    </Suspense>
  );
}

export function TextViewer(props: ComponentProps<typeof TextViewerScreen>) {
  return (
    <Suspense fallback={<Opening name="A file" title="Opening…" onClose={props.onClose} />}>
      <TextViewerScreen {...props} />
    </Suspense>
  );
}

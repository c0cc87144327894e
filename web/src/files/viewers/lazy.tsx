// The document and text viewers as lazily loaded screens: the files page carries
// neither the readers nor the viewers until one is opened.
import { lazy, Suspense, type ComponentProps } from "react";
import { ViewerFrame } from "./ViewerFrame.js";

const DocViewerScreen = lazy(() => import("./DocViewer.js"));
const TextViewerScreen = lazy(() => import("./TextViewer.js"));

function Opening({ name, onClose }: { name: string; onClose(): void }) {
  return (
    <ViewerFrame label={`Preview of ${name}`} title={name} onClose={onClose}>
      <p className="viewer-status">Opening the file…</p>
    </ViewerFrame>
  );
}

export function DocViewer(props: ComponentProps<typeof DocViewerScreen>) {
  return (
    <Suspense fallback={<Opening name={props.name} onClose={props.onClose} />}>
      <DocViewerScreen {...props} />
    </Suspense>
  );
}

export function TextViewer(props: ComponentProps<typeof TextViewerScreen>) {
  return (
    <Suspense fallback={<Opening name="A file" onClose={props.onClose} />}>
      <TextViewerScreen {...props} />
    </Suspense>
  );
}

// The document and text viewers as lazily loaded screens: the files page carries
// neither the readers nor the viewers until one is opened. A viewer that fails
// while it draws leaves its frame with its fixed sentence, and the page stays.
import { lazy, Suspense, type ComponentProps, type ReactNode } from "react";
import { DisplayName, safeName } from "../../app/names/index.js";
import { ItemBoundary } from "../../app/ui/ItemBoundary.js";
import { ViewerFrame } from "./ViewerFrame.js";

const DocViewerScreen = lazy(() => import("./DocViewer.js"));
const TextViewerScreen = lazy(() => import("./TextViewer.js"));

export const DOC_FAILED_TEXT = "That file could not be shown. You can still download it.";
export const TEXT_FAILED_TEXT = "That file could not be opened.";

function Opening({ name, title = name, onClose }: { name: string; title?: string; onClose(): void }) {
  return (
    <ViewerFrame label={`Preview of ${safeName(name)}`} title={<DisplayName name={title} />} onClose={onClose}>
      <p className="viewer-status quiet text-center">Opening the file…</p>
    </ViewerFrame>
  );
}

/** The frame a viewer leaves when it failed: its name, its sentence and Close. */
export function ViewerFailed({ label, name, sentence, onClose }: { label: string; name: string; sentence: string; onClose(): void }) {
  return (
    <ViewerFrame label={label} title={<DisplayName name={name} />} onClose={onClose}>
      <p className="viewer-status quiet text-center" role="alert">{sentence}</p>
    </ViewerFrame>
  );
}

/** `opening` replaces what shows while the viewer's code loads. */
export function DocViewer({ opening, ...props }: ComponentProps<typeof DocViewerScreen> & { opening?: ReactNode }) {
  return (
    <ItemBoundary resetKey={props.url}
      fallback={<ViewerFailed label={`Preview of ${safeName(props.name)}`} name={props.name} sentence={DOC_FAILED_TEXT} onClose={props.onClose} />}>
      <Suspense fallback={opening ?? <Opening name={props.name} onClose={props.onClose} />}>
        <DocViewerScreen {...props} />
      </Suspense>
    </ItemBoundary>
  );
}

export function TextViewer(props: ComponentProps<typeof TextViewerScreen>) {
  return (
    <ItemBoundary resetKey={props.fileId} fallback={<ViewerFailed label="A file" name="A file" sentence={TEXT_FAILED_TEXT} onClose={props.onClose} />}>
      <Suspense fallback={<Opening name="A file" title="Opening…" onClose={props.onClose} />}>
        <TextViewerScreen {...props} />
      </Suspense>
    </ItemBoundary>
  );
}

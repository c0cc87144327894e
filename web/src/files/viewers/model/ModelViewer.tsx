// 3D models in a full-window viewer and as small live tiles; three.js loads with
// the first model shown.
import { Box, Download, RotateCcw, RotateCw } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { DisplayName, safeName, savedName } from "../../../app/names/index.js";
import { ItemBoundary } from "../../../app/ui/ItemBoundary.js";
import { ViewerFailed } from "../lazy.js";
import { ViewerFrame } from "../ViewerFrame.js";
import type { ModelKind, SceneHandle, SceneOptions } from "./modelScene.js";
import { sizeLabel } from "./size.js";

const MODEL_FAILED = "That model could not be shown.";

function reducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/** The scene of a container, made when `ready` and disposed with the component. */
function useScene(url: string, kind: ModelKind, options: Omit<SceneOptions, "onState" | "onSize">, ready = true) {
  const holder = useRef<HTMLDivElement>(null);
  const handle = useRef<SceneHandle | null>(null);
  const [state, setState] = useState<{ phase: "loading" | "ready" | "error"; message?: string }>({ phase: "loading" });
  const [size, setSize] = useState<[number, number, number] | null>(null);
  const { spin, interactive, credentials, restricted } = options;
  useEffect(() => {
    if (!ready || !holder.current) return;
    let gone = false;
    setState({ phase: "loading" });
    import("./modelScene.js").then(({ modelScene }) => {
      if (gone || !holder.current) return;
      handle.current = modelScene(holder.current, url, kind, {
        spin, interactive, credentials, restricted,
        onSize: setSize,
        onState: (s, message) => setState({ phase: s, message }),
      });
    }, () => !gone && setState({ phase: "error", message: MODEL_FAILED }));
    return () => {
      gone = true;
      handle.current?.dispose();
      handle.current = null;
    };
    // Spin changes go to the live scene, not a new one.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [url, kind, interactive, credentials, restricted, ready]);
  return { holder, handle, state, size };
}

export interface ModelViewerProps {
  url: string;
  name: string;
  kind: ModelKind;
  onClose(): void;
  downloadUrl?: string | null;
  credentials?: RequestCredentials;
  restricted?: boolean;
  feedbackAction?: ReactNode;
  headerAction?: ReactNode;
}

export function ModelViewer(props: ModelViewerProps) {
  return (
    <ItemBoundary resetKey={props.url}
      fallback={<ViewerFailed label={`3D view of ${safeName(props.name)}`} name={props.name} sentence={MODEL_FAILED} onClose={props.onClose} />}>
      <ModelViewerBody {...props} />
    </ItemBoundary>
  );
}

function ModelViewerBody(props: ModelViewerProps) {
  const [spin, setSpin] = useState(() => !reducedMotion());
  const [wire, setWire] = useState(false);
  const { holder, handle, state, size } = useScene(props.url, props.kind, { spin, interactive: true, credentials: props.credentials, restricted: props.restricted });
  useEffect(() => handle.current?.spin(spin), [spin, handle]);
  useEffect(() => handle.current?.wire(wire), [wire, handle]);
  const sizeText = size ? sizeLabel(size) : null;
  return (
    <ViewerFrame
      dark
      label={`3D view of ${safeName(props.name)}`}
      title={<DisplayName name={props.name} />}
      subtitle={sizeText}
      onClose={props.onClose}
      actions={<>{props.headerAction}{props.feedbackAction}</>}
      footer={
        <div className="button-row model-tools gap-2 justify-center">
          <button type="button" className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" aria-pressed={spin} onClick={() => setSpin((s) => !s)}>
            <RotateCw size={16} aria-hidden /> Spin
          </button>
          <button type="button" className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" aria-pressed={wire} onClick={() => setWire((w) => !w)}>
            <Box size={16} aria-hidden /> Wireframe
          </button>
          <button type="button" className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" onClick={() => handle.current?.reset()}>
            <RotateCcw size={16} aria-hidden /> Reset view
          </button>
          <a className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" href={props.downloadUrl ?? props.url} download={savedName(props.name)} referrerPolicy={props.restricted ? "no-referrer" : undefined}>
            <Download size={16} aria-hidden /> Download
          </a>
        </div>
      }
    >
      <div className="model-stage absolute inset-0" ref={holder}>
        {state.phase === "loading" ? <p className="viewer-status quiet text-center">Loading the model…</p> : null}
        {state.phase === "error" ? <p className="viewer-status quiet text-center" role="alert">{state.message ?? MODEL_FAILED}</p> : null}
      </div>
    </ViewerFrame>
  );
}


export interface ModelPreviewProps {
  url: string;
  name: string;
  kind: ModelKind;
  sizeText?: string;
  onOpen(): void;
  credentials?: RequestCredentials;
  restricted?: boolean;
}

export function ModelPreview({ url, name, kind, sizeText, onOpen, credentials, restricted }: ModelPreviewProps) {
  const tile = useRef<HTMLButtonElement>(null);
  const [near, setNear] = useState(false);
  const [visible, setVisible] = useState(false);
  useEffect(() => {
    const el = tile.current;
    if (!el || typeof IntersectionObserver === "undefined") return setNear(true);
    const observer = new IntersectionObserver((entries) => {
      const inView = entries.some((e) => e.isIntersecting);
      setVisible(inView);
      if (inView) setNear(true);
    }, { rootMargin: "80px" });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const { holder, handle, state } = useScene(url, kind, { spin: !reducedMotion(), interactive: false, credentials, restricted }, near);
  useEffect(() => handle.current?.pause(!visible), [visible, handle]);
  return (
    <button ref={tile} type="button" className="tile model-tile font-inherit stack full-width clip unpadded pointer ink text-left" aria-label={`Open ${safeName(name)} in 3D`} onClick={onOpen}>
      <span className="model-tile-picture relative block" ref={holder}>
        {state.phase === "loading" ? <span className="model-tile-status centered absolute text-13 text-center">Loading the model…</span> : null}
        {state.phase === "error" ? <span className="model-tile-status centered absolute text-13 text-center">{state.message ?? "The model could not be shown."} Press to try opening it.</span> : null}
      </span>
      <span className="flex between gap-2 pad-2-3 text-13">
        <DisplayName className="model-tile-name" name={name} />
        {sizeText ? <span className="model-tile-size">{sizeText}</span> : null}
      </span>
    </button>
  );
}

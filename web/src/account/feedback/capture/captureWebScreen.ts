// Draws the screen from a copy of the page inside a hidden frame that can run
// nothing: sandboxed without scripts and under a policy that allows no script,
// so whatever the page's elements hold stays inert in the copy. html2canvas-pro,
// running here in the page, draws the frame's elements onto a canvas.
import html2canvas from "html2canvas-pro";
import { copyDocument, PRIVATE_SELECTOR, TRANSPARENT } from "./copyDocument.js";
import { completeFrameLoads } from "./frameLoadQuirk.js";

export const FRAME_POLICY =
  "default-src 'none'; script-src 'none'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; frame-src 'self' about:; form-action 'none'";
const MAX_BYTES = 3_145_728;
const IMAGE_WAIT_MS = 1_100;
const CAPTURE_MS = 5_000;
const MAX_PIXELS = 2_600_000;
const MAX_SIDE = 2_048;

export class CaptureError extends Error {}

export interface WebCapture {
  image: string;
  /** Pictures, styles and fonts from elsewhere left out of it. */
  omitted: number;
}

export function captureScale(width: number, height: number, ratio: number): number {
  return Math.min(ratio || 1, 2, MAX_SIDE / Math.max(width, height), Math.sqrt(MAX_PIXELS / (width * height)));
}

function viewport(): { width: number; height: number } {
  const v = window.visualViewport;
  const width = Math.round(v?.width ?? window.innerWidth);
  const height = Math.round(v?.height ?? window.innerHeight);
  if (!(width > 0 && height > 0)) throw new CaptureError("No visible application viewport.");
  return { width, height };
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Waits for the copy's pictures and styles; pictures still loading then are replaced by a transparent one. */
async function settle(doc: Document): Promise<void> {
  const pending: Promise<unknown>[] = [];
  for (const img of doc.images) {
    if (!img.complete) pending.push(new Promise((r) => (img.addEventListener("load", r, { once: true }), img.addEventListener("error", r, { once: true }))));
  }
  for (const link of doc.querySelectorAll<HTMLLinkElement>('link[rel~="stylesheet"]')) {
    if (!link.sheet) pending.push(new Promise((r) => (link.addEventListener("load", r, { once: true }), link.addEventListener("error", r, { once: true }))));
  }
  await Promise.race([Promise.all(pending), wait(IMAGE_WAIT_MS)]);
  for (const img of doc.images) if (!img.complete) img.src = TRANSPARENT;
}

function uniform(canvas: HTMLCanvasElement): boolean {
  const context = canvas.getContext("2d");
  if (!context) return true;
  const pixels = new Uint32Array(context.getImageData(0, 0, canvas.width, canvas.height).data.buffer);
  const first = pixels[0];
  for (let i = 1; i < pixels.length; i++) if (pixels[i] !== first) return false;
  return true;
}

function bytesOfDataUrl(url: string): number {
  const comma = url.indexOf(",");
  return Math.floor(((url.length - comma - 1) * 3) / 4);
}

export function encode(canvas: HTMLCanvasElement): string {
  if (uniform(canvas)) throw new CaptureError("The browser returned an empty screenshot.");
  let any = false;
  for (const [type, quality] of [["image/png", undefined], ["image/jpeg", 0.84], ["image/jpeg", 0.58]] as const) {
    const url = canvas.toDataURL(type, quality);
    if (!url.startsWith("data:" + type)) continue;
    any = true;
    if (bytesOfDataUrl(url) <= MAX_BYTES) return url;
  }
  throw new CaptureError(any ? "Screenshot exceeds 3 MiB." : "Screenshot encoding failed.");
}

/** Builds the frame with the copy; the caller removes the frame. */
export async function buildCopyFrame(): Promise<{ frame: HTMLIFrameElement; omitted: number; width: number; height: number }> {
  const { width, height } = viewport();
  if (document.documentElement.matches(PRIVATE_SELECTOR) || document.body.matches(PRIVATE_SELECTOR)) throw new CaptureError("This screen is private.");
  const { root, omitted } = copyDocument(document.documentElement);
  const frame = document.createElement("iframe");
  // Sandboxed before it exists, so its document can never run a script; same origin, so
  // this page can fill it and draw it. Its first, empty document is used as it is (a srcdoc
  // is never loaded by some engines' frame policies).
  frame.setAttribute("sandbox", "allow-same-origin");
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  frame.title = "Screenshot copy";
  Object.assign(frame.style, { position: "fixed", left: -(width + 200) + "px", top: "0", width: width + "px", height: height + "px", border: "0", pointerEvents: "none" });
  document.body.append(frame);
  const doc = frame.contentDocument;
  if (!doc || !doc.head || !doc.body) {
    frame.remove();
    throw new CaptureError("Screenshot capture failed.");
  }
  try {
    fill(doc, root);
    await settle(doc);
  } catch (e) {
    frame.remove();
    throw e;
  }
  return { frame, omitted, width, height };
}

function fill(doc: Document, root: HTMLElement): void {
  const policy = doc.createElement("meta");
  policy.httpEquiv = "Content-Security-Policy";
  policy.content = FRAME_POLICY;
  doc.head.prepend(policy);
  for (const attribute of [...root.attributes]) doc.documentElement.setAttribute(attribute.name, attribute.value);
  const head = root.querySelector("head");
  for (const node of head ? [...head.children] : []) {
    const tag = node.tagName.toUpperCase();
    if (tag === "STYLE" || tag === "LINK") doc.head.append(doc.importNode(node, true));
  }
  const body = root.querySelector("body");
  if (body) doc.body.replaceWith(doc.importNode(body, true));
  for (const element of doc.querySelectorAll<HTMLElement>("[data-capture-scroll]")) {
    const [top, left] = (element.getAttribute("data-capture-scroll") ?? "0,0").split(",").map(Number);
    element.scrollTop = top ?? 0;
    element.scrollLeft = left ?? 0;
  }
}

async function draw(): Promise<WebCapture> {
  const built = await buildCopyFrame();
  const doc = built.frame.contentDocument!;
  const stopQuirk = completeFrameLoads(doc);
  try {
    const background = getComputedStyle(document.body).backgroundColor || "#ffffff";
    const canvas = await html2canvas(doc.documentElement, {
      x: window.scrollX,
      y: window.scrollY,
      width: built.width,
      height: built.height,
      windowWidth: built.width,
      windowHeight: built.height,
      scale: captureScale(built.width, built.height, window.devicePixelRatio),
      imageTimeout: IMAGE_WAIT_MS,
      allowTaint: false,
      useCORS: false,
      logging: false,
      backgroundColor: background,
    });
    return { image: encode(canvas), omitted: built.omitted };
  } finally {
    stopQuirk();
    built.frame.remove();
  }
}

/** The in-page screenshot of the current viewport. */
export function captureWebScreen(): Promise<WebCapture> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new CaptureError("Screenshot capture timed out.")), CAPTURE_MS);
  });
  return Promise.race([draw(), timeout]).finally(() => clearTimeout(timer));
}

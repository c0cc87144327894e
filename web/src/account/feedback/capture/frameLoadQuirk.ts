// WebKit does not run a load handler set from this page on a frame inside the
// sandboxed copy (its document may not run scripts), although the frame's
// document does finish. html2canvas-pro waits for that handler on the frame it
// clones into, so here the handler is called once the frame's document is
// complete, if the engine has not called it by then. Engines that call it
// themselves clear it first, and then nothing happens here.
const POLL_MS = 20;

/** Watches `doc` for the drawing library's clone frames until the returned function is called. */
export function completeFrameLoads(doc: Document): () => void {
  const timers = new Set<ReturnType<typeof setInterval>>();
  const watch = (frame: HTMLIFrameElement) => {
    const timer = setInterval(() => {
      const inner = frame.contentDocument;
      if (!frame.isConnected) return stop();
      if (!inner || inner.readyState !== "complete") return;
      const handler = frame.onload;
      stop();
      if (typeof handler === "function") handler.call(frame, new Event("load"));
    }, POLL_MS);
    const stop = () => {
      clearInterval(timer);
      timers.delete(timer);
    };
    timers.add(timer);
  };
  const observer = new MutationObserver((changes) => {
    for (const change of changes) for (const node of change.addedNodes) if (node instanceof (doc.defaultView?.HTMLIFrameElement ?? HTMLIFrameElement)) watch(node as HTMLIFrameElement);
  });
  observer.observe(doc.documentElement, { childList: true, subtree: true });
  return () => {
    observer.disconnect();
    for (const timer of timers) clearInterval(timer);
    timers.clear();
  };
}

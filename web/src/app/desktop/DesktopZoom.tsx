import { useEffect, useRef } from "react";
import { useToast } from "../ui/index.js";
import { operate } from "./operations.js";
import { isDesktopShell } from "./shell.js";
import { ZOOM_FAILED_TEXT, readZoom, storeZoom, zoomAfterKey, zoomText } from "./zoom.js";

const BOARD_PAGE = /\/board\/[^/]+/;

export interface DesktopZoomProps {
  /** The signed-in person, whose stored factor applies; null while signed out. */
  personId: string | null;
}

/** Ctrl/Cmd with +, - and 0 zoom the shell's web view. */
export function DesktopZoom({ personId }: DesktopZoomProps) {
  const toast = useToast();
  // Changes are chained: the shell must see them in the order they were asked for.
  const chain = useRef<Promise<void>>(Promise.resolve());
  const wanted = useRef(1);
  const applied = useRef(1);

  useEffect(() => {
    if (!isDesktopShell || personId === null) return;
    const factor = readZoom(personId);
    wanted.current = factor;
    chain.current = chain.current.then(() =>
      operate("plugin:webview|set_zoom", { value: factor }).then(
        () => void (applied.current = factor),
        () => {},
      ),
    );
  }, [personId]);

  useEffect(() => {
    if (!isDesktopShell) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.altKey || !(event.ctrlKey || event.metaKey)) return;
      const next = zoomAfterKey(wanted.current, event.key);
      if (next === null || BOARD_PAGE.test(location.pathname)) return;
      event.preventDefault();
      wanted.current = next;
      chain.current = chain.current.then(() =>
        operate("plugin:webview|set_zoom", { value: next }).then(
          () => {
            applied.current = next;
            if (personId !== null) storeZoom(personId, next);
            toast(zoomText(next));
          },
          () => {
            wanted.current = applied.current;
            toast(ZOOM_FAILED_TEXT);
          },
        ),
      );
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [personId, toast]);

  return null;
}

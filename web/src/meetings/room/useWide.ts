// Whether the window is wide (at least 768 px), following its resizes.
import { useSyncExternalStore } from "react";

const QUERY = "(min-width: 768px)";

function subscribe(fn: () => void): () => void {
  if (typeof matchMedia !== "function") return () => undefined;
  const list = matchMedia(QUERY);
  list.addEventListener("change", fn);
  return () => list.removeEventListener("change", fn);
}

const snapshot = () => (typeof matchMedia === "function" ? matchMedia(QUERY).matches : true);

export function useWide(): boolean {
  return useSyncExternalStore(subscribe, snapshot, () => true);
}

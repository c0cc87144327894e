// Whether a message's text is taller than the cut, read after the engine has laid
// the rows out: one observer for every text on screen reads their heights in one
// pass, where each row reading its own height while it mounts would make the
// engine lay the page out again for every row that scrolls in.

type Listener = (height: number, remPx: number) => void;

let observer: ResizeObserver | null = null;
const listeners = new WeakMap<Element, Listener>();

function shared(): ResizeObserver | null {
  if (observer || typeof ResizeObserver !== "function") return observer;
  observer = new ResizeObserver((entries) => {
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
    for (const entry of entries) listeners.get(entry.target)?.(entry.target.scrollHeight, rem);
  });
  return observer;
}

/** Tells `listen` the element's content height whenever its box changes, first once it is laid out; null where the engine has no ResizeObserver. */
export function watchTextHeight(element: Element, listen: Listener): (() => void) | null {
  const o = shared();
  if (!o) return null;
  listeners.set(element, listen);
  o.observe(element);
  return () => {
    o.unobserve(element);
    listeners.delete(element);
  };
}

// The shell's policy puts a fresh nonce into style-src for every page, which
// makes the engine refuse any <style> element without it. The page's own
// inline style carries the nonce; this gives the same one to the meta element
// the bundler's preload helper reads and to every style element or style
// sheet link that scripts insert later.

type PageWindow = Window & typeof globalThis;

// A page served as-is (not by the shell) still holds the placeholder text.
const PLACEHOLDER = /^__[A-Z_]+__$/;
const MARKED = Symbol.for("vorpin.styleNonce");

/** The nonce the page's own style element was served with, or null. */
export function pageStyleNonce(doc: Document): string | null {
  for (const style of doc.querySelectorAll<HTMLStyleElement>("style[nonce]")) {
    // Engines hide the attribute once the element is in the document; the property keeps it.
    const nonce = style.nonce || style.getAttribute("nonce") || "";
    if (nonce !== "" && !PLACEHOLDER.test(nonce)) return nonce;
  }
  return null;
}

/** Sets up the nonce for the window's document; returns it, or null when the page has none. */
export function installStyleNonce(win: PageWindow): string | null {
  const doc = win.document;
  const nonce = pageStyleNonce(doc);
  if (nonce === null) return null;
  const holder = win as unknown as Record<symbol, string | undefined>;
  if (holder[MARKED] !== undefined) return holder[MARKED];
  holder[MARKED] = nonce;

  if (!doc.querySelector('meta[property="csp-nonce"]')) {
    const meta = doc.createElement("meta");
    meta.setAttribute("property", "csp-nonce");
    meta.setAttribute("nonce", nonce);
    doc.head.append(meta);
  }

  const give = (node: unknown): void => {
    if (node instanceof win.HTMLStyleElement || (node instanceof win.HTMLLinkElement && node.relList.contains("stylesheet"))) {
      if (!node.nonce && !node.getAttribute("nonce")) node.setAttribute("nonce", nonce);
    } else if (node instanceof win.DocumentFragment) {
      node.querySelectorAll("style, link[rel~='stylesheet']").forEach(give);
    }
  };

  // Every way a script puts a node into a tree; nodes given as text are not elements.
  const wrap = <T extends object>(proto: T, name: keyof T & string, nodesFrom: (args: unknown[]) => unknown[]): void => {
    const original = proto[name] as unknown as (this: unknown, ...args: unknown[]) => unknown;
    Object.defineProperty(proto, name, {
      configurable: true,
      writable: true,
      value: function (this: unknown, ...args: unknown[]) {
        nodesFrom(args).forEach(give);
        return original.apply(this, args);
      },
    });
  };
  const first = (args: unknown[]) => args.slice(0, 1);
  const all = (args: unknown[]) => args;
  wrap(win.Node.prototype, "appendChild", first);
  wrap(win.Node.prototype, "insertBefore", first);
  wrap(win.Node.prototype, "replaceChild", first);
  for (const name of ["append", "prepend", "before", "after", "replaceWith", "replaceChildren"] as const) {
    wrap(win.Element.prototype, name, all);
  }
  wrap(win.Element.prototype, "insertAdjacentElement", (args) => args.slice(1, 2));
  return nonce;
}

installStyleNonce(window);

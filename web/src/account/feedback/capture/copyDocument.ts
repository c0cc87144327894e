// The copy of the page a feedback screenshot is drawn from: the same elements
// with their form values, canvases as pictures and inner scroll positions, but
// nothing that could run or reach outside. Scripts, frames, plugins, media,
// refresh tags, elements with "on…" handlers and "javascript:" addresses are
// left out; images, SVG references and styles from elsewhere are left out and
// counted; private elements are blanked.
export const PRIVATE_SELECTOR = [
  ".feedback-panel",
  "[data-feedback-panel]",
  "#feedback-qa-launcher",
  ".qa-replay-widget",
  "[data-feedback-redact]",
  "[data-feedback-private]",
  'input[type="password" i]',
  'input[autocomplete~="one-time-code" i]',
  'input[autocomplete~="cc-number" i]',
  'input[autocomplete~="cc-csc" i]',
].join(", ");

const LEFT_OUT = new Set(["IFRAME", "FRAME", "FRAMESET", "OBJECT", "EMBED", "SCRIPT", "NOSCRIPT", "VIDEO", "AUDIO", "SOURCE", "TRACK", "PORTAL", "APPLET", "BASE"]);
const ADDRESS_ATTRIBUTES = ["href", "src", "action", "formaction", "xlink:href", "poster", "data", "background", "ping"];
const TRANSPARENT = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

/** Whether an address stays on this page's origin: empty, a fragment, data:, a blob of this origin, or the same scheme and host. */
export function sameOrigin(address: string | null | undefined, base: string, origin: string): boolean {
  const text = (address ?? "").trim();
  if (text === "" || text.startsWith("#")) return true;
  if (/^data:/i.test(text)) return true;
  try {
    const url = new URL(text, base);
    if (url.protocol === "blob:") return url.href.startsWith("blob:" + origin + "/");
    const here = new URL(origin);
    return url.protocol === here.protocol && url.host === here.host;
  } catch {
    return false;
  }
}

const isScriptAddress = (value: string) => /^\s*javascript:/i.test(value.replace(/[\u0000-\u001f]/g, ""));

/** The addresses of a srcset value. */
function srcsetAddresses(value: string): string[] {
  return value
    .split(",")
    .map((part) => part.trim().split(/\s+/)[0] ?? "")
    .filter(Boolean);
}

export interface DocumentCopy {
  root: HTMLElement;
  /** Pictures, styles and fonts from elsewhere that the copy leaves out. */
  omitted: number;
}

const EXTERNAL_URL = /url\(\s*(['"]?)([^'")]+)\1\s*\)/gi;

/** Copies `source` (a document's root element) for drawing; the source is never changed. */
export function copyDocument(source: HTMLElement, base = document.baseURI, origin = window.location.origin): DocumentCopy {
  // The copy is made in a document without a window: there nothing loads and no handler runs,
  // even for the moment before the copy is cleaned (a clone in the page itself would load its
  // images and fire their "onerror" there).
  const inert = document.implementation.createHTMLDocument("");
  const root = inert.importNode(source, true) as HTMLElement;
  const from: Element[] = [source, ...source.querySelectorAll("*")];
  const to: Element[] = [root, ...root.querySelectorAll("*")];
  let omitted = 0;
  const remove: Element[] = [];
  const blank: [Element, Element][] = [];
  const elsewhere = (address: string | null) => !sameOrigin(address, base, origin);

  for (let i = 0; i < to.length; i++) {
    const original = from[i]!;
    const copy = to[i]!;
    const tag = copy.tagName.toUpperCase();
    if (LEFT_OUT.has(tag)) {
      if ((tag === "IFRAME" || tag === "VIDEO" || tag === "OBJECT" || tag === "EMBED") && elsewhere(copy.getAttribute("src") ?? copy.getAttribute("data"))) omitted++;
      remove.push(copy);
      continue;
    }
    if (tag === "META" && (copy.getAttribute("http-equiv") ?? "").toLowerCase() === "refresh") {
      remove.push(copy);
      continue;
    }
    if (original.matches(PRIVATE_SELECTOR)) blank.push([original, copy]);
    if ([...copy.attributes].some((a) => a.name.toLowerCase().startsWith("on"))) {
      remove.push(copy);
      continue;
    }
    for (const name of ADDRESS_ATTRIBUTES) {
      const value = copy.getAttribute(name);
      if (value !== null && isScriptAddress(value)) copy.removeAttribute(name);
    }
    if (tag === "LINK") {
      const stylesheet = (copy.getAttribute("rel") ?? "").toLowerCase().split(/\s+/).includes("stylesheet");
      if (!stylesheet || elsewhere(copy.getAttribute("href"))) {
        if (stylesheet) omitted++;
        remove.push(copy);
      }
      continue;
    }
    if (tag === "STYLE") {
      for (const m of (copy.textContent ?? "").matchAll(EXTERNAL_URL)) if (elsewhere(m[2]!)) omitted++;
      continue;
    }
    if (tag === "IMG") {
      const img = original as HTMLImageElement;
      const addresses = [copy.getAttribute("src"), ...srcsetAddresses(copy.getAttribute("srcset") ?? "")];
      if (addresses.some((a) => a !== null && elsewhere(a))) {
        omitted++;
        remove.push(copy);
      } else if (!img.complete || img.naturalWidth === 0) remove.push(copy);
      else {
        // The picture shown, without the choices of srcset.
        copy.setAttribute("src", img.currentSrc || img.src);
        copy.removeAttribute("srcset");
        copy.removeAttribute("loading");
      }
      continue;
    }
    if (tag === "INPUT" && (copy.getAttribute("type") ?? "").toLowerCase() === "image") {
      if (elsewhere(copy.getAttribute("src"))) omitted++;
      remove.push(copy);
      continue;
    }
    if ((tag === "USE" || tag === "IMAGE" || tag === "FEIMAGE") && copy.namespaceURI === "http://www.w3.org/2000/svg") {
      const ref = copy.getAttribute("href") ?? copy.getAttribute("xlink:href");
      if (ref !== null && elsewhere(ref)) {
        omitted++;
        remove.push(copy);
        continue;
      }
    }
    if (tag === "CANVAS") {
      const picture = root.ownerDocument.createElement("img");
      try {
        picture.src = (original as HTMLCanvasElement).toDataURL("image/png");
      } catch {
        omitted++;
        picture.src = TRANSPARENT;
      }
      picture.className = copy.getAttribute("class") ?? "";
      const style = copy.getAttribute("style");
      if (style) picture.setAttribute("style", style);
      const box = original.getBoundingClientRect();
      picture.style.width = box.width + "px";
      picture.style.height = box.height + "px";
      copy.replaceWith(picture);
      to[i] = picture;
      continue;
    }
    if (tag === "DETAILS" && !(original as HTMLDetailsElement).open) {
      const summary = [...copy.children].find((c) => c.tagName.toUpperCase() === "SUMMARY");
      copy.replaceChildren(...(summary ? [summary] : []));
    }
    if (tag === "INPUT") {
      const input = original as HTMLInputElement;
      if (input.type === "checkbox" || input.type === "radio") {
        if (input.checked) copy.setAttribute("checked", "");
        else copy.removeAttribute("checked");
      } else if (input.type !== "password" && input.type !== "file") copy.setAttribute("value", input.value);
      else copy.setAttribute("value", "");
    }
    if (tag === "TEXTAREA") copy.textContent = (original as HTMLTextAreaElement).value;
    if (tag === "SELECT") {
      const chosen = (original as HTMLSelectElement).selectedIndex;
      [...copy.querySelectorAll("option")].forEach((o, n) => (n === chosen ? o.setAttribute("selected", "") : o.removeAttribute("selected")));
    }
    const style = copy.getAttribute("style");
    if (style && /url\(/i.test(style)) {
      let kept = style;
      for (const m of style.matchAll(EXTERNAL_URL)) {
        if (elsewhere(m[2]!)) {
          omitted++;
          kept = kept.replace(m[0], "none");
        }
      }
      copy.setAttribute("style", kept);
    }
    if (original.scrollTop || original.scrollLeft) copy.setAttribute("data-capture-scroll", original.scrollTop + "," + original.scrollLeft);
  }
  for (const element of remove) element.remove();
  for (const [original, copy] of blank) if (copy.isConnected || root.contains(copy)) blankOut(original, copy);
  return { root, omitted };
}

const SPOKEN = ["value", "placeholder", "title", "alt", "aria-label", "aria-valuetext", "aria-description", "href", "src", "srcset"];

/** A private element keeps its box, transparent, and loses every text and value inside it. */
function blankOut(original: Element, copy: Element): void {
  const box = original.getBoundingClientRect();
  const style = (copy as HTMLElement).style;
  if (style) {
    style.setProperty("opacity", "0", "important");
    style.setProperty("box-sizing", "border-box", "important");
    style.setProperty("width", box.width + "px", "important");
    style.setProperty("height", box.height + "px", "important");
    style.setProperty("overflow", "hidden", "important");
  }
  const elements = [copy, ...copy.querySelectorAll("*")];
  for (const element of elements) {
    for (const attribute of [...element.attributes]) {
      const name = attribute.name.toLowerCase();
      if (SPOKEN.includes(name) || (name.startsWith("data-") && name !== "data-capture-scroll")) element.removeAttribute(attribute.name);
    }
  }
  const walker = copy.ownerDocument.createTreeWalker(copy, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_COMMENT);
  const texts: Node[] = [];
  while (walker.nextNode()) texts.push(walker.currentNode);
  for (const text of texts) text.parentNode?.removeChild(text);
}

export { TRANSPARENT };

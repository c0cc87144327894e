// Cleans a rendered document before anyone sees it: nothing that runs, submits or
// embeds stays, and nothing may load from outside (an outside picture would tell
// whoever wrote the file who read it and when). Links stay, opening in a new tab
// without opener or referrer.
const REMOVED = "script, iframe, frame, frameset, object, embed, applet, base, meta, link, form, portal";
const LOADS = new Set(["src", "srcset", "poster", "background"]);
const ADDRESSES = new Set(["href", "src", "xlink:href", "action", "background", "poster"]);
const INSIDE = /^(blob:|data:image\/)/i;
const SAFE_PICTURE = /^data:image\/(png|jpeg|jpg|gif|webp|bmp);/i;
const KEPT_ADDRESS = /^(https?:\/\/|mailto:|blob:|#)/i;
const URL_IN_CSS = /url\(\s*(['"]?)(.*?)\1\s*\)/gi;
const IMPORT_IN_CSS = /@import\b[^;]*;?/gi;

/** CSS with every outside url(...) and @import taken out. */
export function cleanCss(css: string): string {
  return css.replace(IMPORT_IN_CSS, "").replace(URL_IN_CSS, (whole, _q: string, target: string) => (INSIDE.test(target.trim()) ? whole : "none"));
}

function keepAddress(name: string, value: string, element: Element): boolean {
  const v = value.trim();
  const isLink = (element.localName === "a" || element.localName === "area") && (name === "href" || name === "xlink:href");
  // Only a link is followed when pressed; any other address is fetched while shown.
  if (!isLink && (LOADS.has(name) || name === "href" || name === "xlink:href")) return INSIDE.test(v) || v.startsWith("#") || SAFE_PICTURE.test(v);
  if (!KEPT_ADDRESS.test(v) && !SAFE_PICTURE.test(v)) return false;
  return true;
}

export function cleanDocument(root: Element | DocumentFragment): void {
  for (const el of Array.from(root.querySelectorAll(REMOVED))) el.remove();
  for (const el of Array.from(root.querySelectorAll("*"))) {
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      if (name.startsWith("on") || name === "srcdoc" || name === "formaction") {
        el.removeAttribute(attr.name);
      } else if (name === "style") {
        const cleaned = cleanCss(attr.value);
        if (cleaned !== attr.value) el.setAttribute(attr.name, cleaned);
      } else if ((ADDRESSES.has(name) || LOADS.has(name)) && !keepAddress(name, attr.value, el)) {
        el.removeAttribute(attr.name);
      }
    }
    if (el.localName === "style") el.textContent = cleanCss(el.textContent ?? "");
    // A picture whose only source was outside shows nothing rather than a broken frame.
    if (el.localName === "img" && !el.hasAttribute("src") && !el.hasAttribute("srcset")) el.remove();
    if (el.localName === "a" || el.localName === "area") {
      el.setAttribute("target", "_blank");
      el.setAttribute("rel", "noopener noreferrer");
    }
  }
}

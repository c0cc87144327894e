import { afterEach, describe, expect, it } from "vitest";
import { installStyleNonce, pageStyleNonce } from "./styleNonce";

type PageWindow = Window & typeof globalThis;

// Each page gets a window of its own, so the patched prototypes stay with it.
function page(headHtml: string): PageWindow {
  const frame = document.body.appendChild(document.createElement("iframe"));
  const win = frame.contentWindow as PageWindow;
  win.document.head.innerHTML = headHtml;
  return win;
}

afterEach(() => {
  document.body.innerHTML = "";
});

const SERVED = `<style nonce="4184913377">.x{}</style>`;

describe("style nonce", () => {
  it("hands the served nonce to the preload helper's meta element, once", () => {
    const win = page(SERVED);
    expect(installStyleNonce(win)).toBe("4184913377");
    expect(installStyleNonce(win)).toBe("4184913377");
    const metas = win.document.querySelectorAll('meta[property="csp-nonce"]');
    expect(metas).toHaveLength(1);
    expect(metas[0].getAttribute("nonce")).toBe("4184913377");
  });

  it.each<[string, (win: PageWindow, node: Node) => void]>([
    ["appendChild", (win, node) => win.document.head.appendChild(node)],
    ["insertBefore", (win, node) => win.document.head.insertBefore(node, win.document.head.firstChild)],
    ["replaceChild", (win, node) => win.document.head.replaceChild(node, win.document.head.firstChild!)],
    ["append", (win, node) => win.document.body.append("text", node)],
    ["prepend", (win, node) => win.document.body.prepend(node)],
    ["before", (win, node) => win.document.head.firstElementChild!.before(node)],
    ["after", (win, node) => win.document.head.firstElementChild!.after(node)],
    ["replaceWith", (win, node) => win.document.head.firstElementChild!.replaceWith(node)],
    ["replaceChildren", (win, node) => win.document.body.replaceChildren(node)],
    ["insertAdjacentElement", (win, node) => win.document.body.insertAdjacentElement("beforeend", node as Element)],
  ])("gives inserted style elements the nonce (%s)", (_case, insert) => {
    const win = page(SERVED);
    installStyleNonce(win);
    const style = win.document.createElement("style");
    insert(win, style);
    expect(style.getAttribute("nonce")).toBe("4184913377");
  });

  it("gives it to style sheet links and to styles inside an inserted fragment, nothing else", () => {
    const win = page(SERVED);
    installStyleNonce(win);
    const doc = win.document;
    const sheet = Object.assign(doc.createElement("link"), { rel: "preload stylesheet", href: "/a.css" });
    const icon = Object.assign(doc.createElement("link"), { rel: "icon", href: "/favicon.svg" });
    const script = doc.createElement("script");
    const fragment = doc.createDocumentFragment();
    const nested = fragment.appendChild(doc.createElement("div")).appendChild(doc.createElement("style"));
    doc.head.append(sheet, icon, script, fragment);
    expect([sheet, icon, script, nested].map((el) => el.getAttribute("nonce"))).toEqual(["4184913377", null, null, "4184913377"]);
  });

  it("leaves a nonce that a script chose itself", () => {
    const win = page(SERVED);
    installStyleNonce(win);
    const style = win.document.createElement("style");
    style.setAttribute("nonce", "other");
    win.document.head.appendChild(style);
    expect(style.getAttribute("nonce")).toBe("other");
  });

  it.each([
    ["the placeholder was served as-is", `<style nonce="__VORPIN_STYLE_NONCE__">.x{}</style>`],
    ["there is no nonce-bearing style", `<style>.x{}</style>`],
    ["the nonce is empty", `<style nonce="">.x{}</style>`],
  ])("does nothing when %s", (_case, head) => {
    const win = page(head);
    expect(installStyleNonce(win)).toBeNull();
    const style = win.document.createElement("style");
    win.document.head.appendChild(style);
    expect(style.hasAttribute("nonce")).toBe(false);
    expect(win.document.querySelector('meta[property="csp-nonce"]')).toBeNull();
  });

  it("reads the nonce an engine has hidden from the attribute", () => {
    const win = page(`<style nonce="">.x{}</style>`);
    Object.defineProperty(win.document.querySelector("style")!, "nonce", { value: "9917" });
    expect(pageStyleNonce(win.document)).toBe("9917");
  });
});

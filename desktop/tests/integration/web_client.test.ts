// The product's real web client inside the shell: what the private origin serves
// it, and that its content policy is the one the browser enforces.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, sep } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { webFilesDir, type WebApp } from "./driver";
import { useDesktop } from "./fixture";
import type { Recorder } from "./recorder";

// The build the shell embedded, read here to know what it must serve.
const webDir = webFilesDir();
const builtFiles = readdirSync(webDir, { recursive: true, encoding: "utf8" })
  .filter((f) => statSync(join(webDir, f)).isFile())
  .map((f) => "/" + f.split(sep).join("/"))
  .sort();
const page = readFileSync(join(webDir, "index.html"), "utf8");
const cspHash = (bytes: Buffer | string) => `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;
// Inline scripts: <script> elements without a src, their text exactly as written.
const inlineScripts = [...page.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script>/g)]
  .filter((m) => !/\ssrc\s*=/.test(m[1] ?? ""))
  .map((m) => m[2]);
const mainScript = /<script\b[^>]*\btype="module"[^>]*\bsrc="(\/assets\/[^"]+\.js)"/.exec(page)?.[1];
const wasmFile = builtFiles.find((f) => f.endsWith(".wasm"));

const desktop = useDesktop({ windowManager: true });
let app: WebApp;
// The desktop's browser and mail program, replaced by ones that write down what they get.
let recorder: Recorder;

// One shell for the whole file: its start-up is the slow part on small machines.
beforeAll(async () => {
  ({ app, recorder } = await desktop.startWebApp({ recorder: true }));
});

interface Fetched {
  status: number;
  type: string | null;
  csp: string | null;
  body: string;
}

// A same-origin fetch from the main window's page.
function fetchIn(path: string): Promise<Fetched> {
  return app.evalIn<Fetched>(
    "main",
    `const r = await fetch(${JSON.stringify(path)}, { cache: "no-store" });
     return { status: r.status, type: r.headers.get("content-type"), csp: r.headers.get("content-security-policy"), body: await r.text() };`,
  );
}

function directive(csp: string, name: string): string[] {
  const found = csp.split(";").map((d) => d.trim().split(/\s+/)).find((d) => d[0] === name);
  if (!found) throw new Error(`no ${name} in ${csp}`);
  return found.slice(1);
}

const nonceOf = (csp: string) => directive(csp, "style-src").find((s) => s.startsWith("'nonce-"))?.slice(7, -1);

describe("the real web client in the shell", () => {
  it("shows the entry page on /signin with the app mounted", async () => {
    const seen = await app.evalIn<Record<string, unknown>>(
      "main",
      `return {
         href: location.href,
         title: document.title,
         root: !!document.getElementById("root"),
         app: !!document.querySelector("#root .app"),
         hasSession: document.documentElement.classList.contains("has-session"),
       };`,
    );
    // The app takes away the pre-paint class once it has mounted.
    expect(seen).toEqual({ href: "vorpin-app://localhost/signin", title: "vorpin", root: true, app: true, hasSession: false });
  });

  it("answers client routes with the entry page and its policy, and files with their own type and none", async () => {
    expect(builtFiles).toContain("/index.html");
    for (const route of ["/downloads/", "/p/x/tasks", "/signin"]) {
      const r = await fetchIn(route);
      expect(r.status, route).toBe(200);
      expect(r.type, route).toMatch(/^text\/html/);
      expect(r.csp, route).toContain("default-src 'self'");
      // The page as built, but for the nonce written in place of its placeholder.
      expect(r.body.replace(/nonce="\d+"/, 'nonce="__VORPIN_STYLE_NONCE__"'), route).toBe(page);
    }

    expect(mainScript, "the built page's module script").toBeDefined();
    const script = await fetchIn(mainScript!);
    expect(script.status).toBe(200);
    expect(script.type).toMatch(/^text\/javascript/);
    expect(script.csp).toBeNull();
    expect(script.body).toBe(readFileSync(join(webDir, mainScript!), "utf8"));
  });

  // The type is also shown for a table made in the C++ tests (assets_test); here it
  // is the real build's files that count.
  it.skipIf(!wasmFile)(`serves the build's WebAssembly as application/wasm (${wasmFile ?? "the build has none"})`, async () => {
    const r = await app.evalIn<{ type: string | null; csp: string | null; size: number }>(
      "main",
      `const r = await fetch(${JSON.stringify(wasmFile)});
       return { type: r.headers.get("content-type"), csp: r.headers.get("content-security-policy"), size: (await r.arrayBuffer()).byteLength };`,
    );
    expect(r).toEqual({ type: "application/wasm", csp: null, size: readFileSync(join(webDir, wasmFile!)).length });
  });

  it("writes a fresh style nonce into every page response, the one its policy names", async () => {
    const [a, b] = [await fetchIn("/index.html"), await fetchIn("/index.html")];
    const nonces = [a, b].map((r) => {
      const inPage = /<style nonce="([^"]*)"/.exec(r.body)?.[1];
      expect(inPage).toMatch(/^\d+$/);
      expect(nonceOf(r.csp!)).toBe(inPage);
      return inPage;
    });
    expect(nonces[0]).not.toBe(nonces[1]);
    expect(a.body).not.toContain("__VORPIN_STYLE_NONCE__");
  });

  it("lists one hash per built script file, then the page's two inline scripts", async () => {
    expect(inlineScripts).toHaveLength(2);
    const fileHashes = builtFiles
      .filter((f) => f.endsWith(".js") || f.endsWith(".mjs"))
      .map((f) => cspHash(readFileSync(join(webDir, f))))
      .sort();
    expect(fileHashes.length).toBeGreaterThan(0);
    const r = await fetchIn("/p/x/tasks");
    const listed = directive(r.csp!, "script-src").filter((s) => s.startsWith("'sha256-"));
    expect(listed).toEqual([...fileHashes, ...inlineScripts.map(cspHash)]);
    expect(directive(r.csp!, "script-src")).not.toContain("'unsafe-inline'");
  });

  it("answers /subscription-conversion with the measurement page, whose policy lists the script files only", async () => {
    const built = readFileSync(join(webDir, "subscription-conversion.html"), "utf8");
    const fileHashes = builtFiles
      .filter((f) => f.endsWith(".js") || f.endsWith(".mjs"))
      .map((f) => cspHash(readFileSync(join(webDir, f))))
      .sort();
    expect(fileHashes).toContain(cspHash(readFileSync(join(webDir, "subscription-conversion.js"))));
    for (const route of ["/subscription-conversion", "/subscription-conversion.html"]) {
      const r = await fetchIn(route);
      expect([r.status, r.type, r.body], route).toEqual([200, "text/html; charset=utf-8", built]);
      const scriptSrc = directive(r.csp!, "script-src");
      expect(scriptSrc.filter((s) => s.startsWith("'sha256-")), route).toEqual(fileHashes);
      expect(scriptSrc).not.toContain("'unsafe-inline'");
    }
  });

  it("runs an inline script whose text is listed and blocks one whose text is not", async () => {
    const result = await app.evalIn<{ listedRan: boolean; unlistedRan: boolean; violations: string[] }>(
      "main",
      `const violations = [];
       const onViolation = (e) => violations.push(e.effectiveDirective + " " + e.blockedURI);
       document.addEventListener("securitypolicyviolation", onViolation);
       const run = (text) => {
         const s = document.createElement("script");
         s.textContent = text;
         document.head.appendChild(s);
         s.remove();
       };
       const root = document.documentElement;
       root.classList.remove("has-session");
       // The page's own pre-paint script marks a client route such as /signin.
       run(${JSON.stringify(inlineScripts[1] ?? "")});
       const listedRan = root.classList.contains("has-session");
       root.classList.remove("has-session");
       run("window.__unlistedRan = true;");
       // The violation is reported as a task of its own (late on a loaded machine).
       for (let i = 0; i < 200 && violations.length === 0; i++) await new Promise((r) => setTimeout(r, 100));
       document.removeEventListener("securitypolicyviolation", onViolation);
       return { listedRan, unlistedRan: window.__unlistedRan === true, violations };`,
    );
    expect(result).toEqual({ listedRan: true, unlistedRan: false, violations: ["script-src-elem inline"] });
  });

  it("applies a style element a script inserts without a nonce, and not one with a wrong nonce", async () => {
    const widths = await app.evalIn<{ plain: string; wrong: string }>(
      "main",
      `const probe = (cls) => {
         const d = document.createElement("div");
         d.className = cls;
         document.body.appendChild(d);
         return d;
       };
       const style = (text, nonce) => {
         const s = document.createElement("style");
         if (nonce !== undefined) s.setAttribute("nonce", nonce);
         s.textContent = text;
         document.head.appendChild(s);
         return s;
       };
       const a = probe("nonce-probe-plain"), b = probe("nonce-probe-wrong");
       const sa = style(".nonce-probe-plain { width: 123px; }");
       const sb = style(".nonce-probe-wrong { width: 77px; }", "1");
       const out = { plain: getComputedStyle(a).width, wrong: getComputedStyle(b).width };
       for (const n of [a, b, sa, sb]) n.remove();
       return out;`,
    );
    expect(widths.plain).toBe("123px");
    expect(widths.wrong).not.toBe("77px");
  });

  it("shows the sign-in page, whose secure sign-in window reopens through the desktop's opener", async () => {
    const texts = await app.waitIn<string[]>(
      "main",
      `const shown = [...document.querySelectorAll("#root h1, #root button, #root p")].map((e) => e.textContent.trim());
       return shown.includes("Continue with Google") ? shown : null;`,
      "the sign-in page",
    );
    for (const text of [
      "Come make something.",
      "One click and you're in. No password to invent, now or ever.",
      "Continue with Google",
      "Continue with Apple",
      "Continue with Microsoft",
      "Continue with GitHub",
      "or get a sign-in link",
      "Email me a link",
      "Free for teams of up to 3. No card needed.",
    ])
      expect(texts).toContain(text);

    // The shell opens its sign-in page in the system browser and tells the page where.
    const before = recorder.opened().length;
    await app.evalIn("main", `[...document.querySelectorAll("button")].find((b) => b.textContent === "Continue with GitHub").click(); return true;`);
    const address = await app.waitIn<string>(
      "main",
      `return document.querySelector("input[readonly]")?.value || null;`,
      "the sign-in address on the page",
    );
    expect(address).toMatch(/\/signin\/desktop\?callback=http%3A%2F%2F127\.0\.0\.1%3A\d+%2Fcallback&state=[0-9a-f]{64}&provider=github$/);
    await app.waitIn("main", `return document.body.textContent.includes("Continue with GitHub in the secure sign-in window.");`, "the waiting text");
    expect(await recorder.openedAfter(before)).toEqual(["web " + address]);

    // "Reopen sign-in window" goes out through the page's own outside-link opener.
    await app.evalIn("main", `[...document.querySelectorAll("button")].find((b) => b.textContent === "Reopen sign-in window").click(); return true;`);
    expect(await recorder.openedAfter(before + 1)).toEqual(["web " + address]);

    // Cancelling ends the shell's sign-in; the page comes back without an error.
    await app.evalIn("main", `[...document.querySelectorAll("button")].find((b) => b.textContent === "Cancel sign-in").click(); return true;`);
    const after = await app.waitIn<{ alert: boolean }>(
      "main",
      `const back = [...document.querySelectorAll("button")].some((b) => b.textContent === "Continue with Google");
       return back ? { alert: !!document.querySelector("[role=alert]") } : null;`,
      "the sign-in page after cancelling",
    );
    expect(after).toEqual({ alert: false });
  });
});

// Test helpers: the entry page's source and a way to run its classic scripts
// against a location, storage and document of the test's choosing.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// A path, not a URL: under jsdom the global URL is not the one node's fs accepts.
export const webDir = join(dirname(fileURLToPath(import.meta.url)), "../..");

export function readWebFile(path: string): string {
  return readFileSync(join(webDir, path), "utf8");
}

/** The page text with its %VITE_…% settings filled in, as the build does. */
export function fillSettings(html: string, settings: Record<string, string>): string {
  return html.replace(/%(\w+)%/g, (text, name: string) => settings[name] ?? text);
}

/** The text of every script element without src, in page order. */
export function inlineScripts(html: string): string[] {
  const out: string[] = [];
  for (const match of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    if (!/\bsrc\s*=/i.test(match[1])) out.push(match[2]);
  }
  return out;
}

export interface ScriptWorld {
  href: string;
  storage?: Record<string, string> | "broken";
  referrer?: string;
}

export interface ScriptRun {
  window: Record<string, unknown>;
  document: Document;
}

function fakeStorage(entries: Record<string, string> | "broken") {
  if (entries === "broken") {
    const fail = () => {
      throw new DOMException("The operation is insecure.", "SecurityError");
    };
    return Object.defineProperties({}, { length: { get: fail }, key: { get: fail }, getItem: { get: fail } });
  }
  const keys = Object.keys(entries);
  return { length: keys.length, key: (i: number) => keys[i] ?? null, getItem: (k: string) => entries[k] ?? null };
}

/** Runs a classic script as a page at `href` would. */
export function runPageScript(text: string, world: ScriptWorld): ScriptRun {
  const doc = document.implementation.createHTMLDocument("");
  Object.defineProperty(doc, "referrer", { value: world.referrer ?? "" });
  const win: Record<string, unknown> = {};
  new Function("window", "document", "location", "localStorage", text)(win, doc, new URL(world.href), fakeStorage(world.storage ?? {}));
  return { window: win, document: doc };
}

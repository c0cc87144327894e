// @vitest-environment node
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build, loadEnv } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CONVERSION_PAGE, CONVERSION_SCRIPT, conversionPageText } from "../../conversionPage";
import { assetBytes, mediaAssets } from "../../mediaAssets";
import { siteFiles, SITE_FILE_NAMES } from "../../siteFiles";
import { checkPageSettings } from "../../vite.config";
import { fillSettings, inlineScripts, readWebFile, webDir } from "./page";

const root = webDir;
let out: string;
let built: string;

beforeAll(async () => {
  out = mkdtempSync(join(tmpdir(), "vorpin-web-build-"));
  await build({
    configFile: join(root, "vite.config.ts"),
    mode: "production",
    logLevel: "silent",
    build: { outDir: out, emptyOutDir: true },
  });
  built = readFileSync(join(out, "index.html"), "utf8");
}, 120_000);

afterAll(() => {
  if (out) rmSync(out, { recursive: true, force: true });
});

function files(dir: string, prefix = ""): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? files(join(dir, entry.name), `${prefix}${entry.name}/`) : [`${prefix}${entry.name}`],
  );
}

describe("web build", () => {
  it("keeps the page's inline scripts as written, with the settings filled in", () => {
    const settings = loadEnv("production", root, "VITE_");
    const expected = inlineScripts(fillSettings(readWebFile("index.html"), settings));
    expect(expected).toHaveLength(2);
    expect(inlineScripts(built)).toEqual(expected);
    expect(built).not.toMatch(/%VITE_\w+%/);
  });

  it("keeps one style nonce placeholder and adds no script nonce", () => {
    expect(built.split("__VORPIN_STYLE_NONCE__")).toHaveLength(2);
    expect(built).not.toContain("__VORPIN_SCRIPT_NONCE__");
    expect(built).not.toMatch(/<script[^>]*\bnonce=/);
  });

  it("loads the hashed main script and style sheet after the inline style", () => {
    const head = built.slice(built.indexOf("<head>"), built.indexOf("</head>"));
    const style = head.indexOf("</style>");
    const main = head.match(/<script type="module" crossorigin src="(\/assets\/index-[\w-]{8}\.js)"><\/script>/);
    const sheet = head.match(/<link rel="stylesheet" crossorigin href="(\/assets\/index-[\w-]{8}\.css)">/);
    expect(main && sheet).toBeTruthy();
    expect(head.indexOf(main![0])).toBeGreaterThan(style);
    expect(head.indexOf(sheet![0])).toBeGreaterThan(style);
    expect(readFileSync(join(out, sheet![1]), "utf8")).toContain("--color-page");
  });

  it("copies the public files as they are", () => {
    const publicDir = join(root, "public");
    const names = files(publicDir);
    expect(names).toEqual(expect.arrayContaining(["appearance.js", "sw.js", "manifest.webmanifest", "favicon.svg"]));
    for (const name of names) {
      // Compared as a whole: an element-wise comparison of the fonts and images is slow on a busy machine.
      expect(readFileSync(join(out, name)).equals(readFileSync(join(publicDir, name))), name).toBe(true);
    }
    const media = mediaAssets();
    const made = files(out).filter((name) => !names.includes(name) && name !== "index.html" && !(name in media) && !SITE_FILE_NAMES.includes(name) && name !== CONVERSION_PAGE && name !== CONVERSION_SCRIPT);
    expect(made.every((n) => n.startsWith("assets/"))).toBe(true);
  });

  it("writes the site's static files from the build's settings", () => {
    const expected = siteFiles(loadEnv("production", root, "VITE_"));
    expect(Object.keys(expected).sort()).toEqual([...SITE_FILE_NAMES].sort());
    for (const [name, text] of Object.entries(expected)) expect(readFileSync(join(out, name), "utf8"), name).toBe(text);
  });

  it("writes the conversion frame's page without inline scripts, and its script as one classic file at the root", () => {
    const page = readFileSync(join(out, CONVERSION_PAGE), "utf8");
    expect(page).toBe(conversionPageText());
    expect(inlineScripts(page)).toEqual([]);
    expect([...page.matchAll(/<script\b[^>]*>/g)].map((m) => m[0])).toEqual(['<script src="/subscription-conversion.js">']);
    const script = readFileSync(join(out, CONVERSION_SCRIPT), "utf8");
    // Nothing to fetch besides itself: no module syntax, no chunk of the app.
    expect(script).not.toMatch(/\bimport\s*[({"'`*]|\bexport\s*[{*]|\/assets\//);
    const settings = loadEnv("production", root, "VITE_");
    for (const name of ["VITE_ADS_ID", "VITE_ADS_CONVERSION_LABEL", "VITE_PUBLIC_HOST"]) expect(script, name).toContain(settings[name]!);
    expect(script).toContain("vorpin.cookie-choice");
    expect(script).toContain("vorpin:subscription-result");
  });

  it("writes the call's media files at their fixed addresses, as their packages have them or as the build makes them", () => {
    for (const [name, file] of Object.entries(mediaAssets())) {
      // Compared as a whole: a failing element-wise diff of megabytes would take minutes.
      expect(readFileSync(join(out, name)).equals(Buffer.from(assetBytes(name, file))), name).toBe(true);
    }
    expect(Object.keys(mediaAssets()).sort()).toEqual([
      "media/background/0.10.14/selfie_segmenter.tflite",
      "media/background/0.10.14/wasm/vision_wasm_internal.js",
      "media/background/0.10.14/wasm/vision_wasm_internal.wasm",
      "media/background/0.10.14/wasm/vision_wasm_nosimd_internal.js",
      "media/background/0.10.14/wasm/vision_wasm_nosimd_internal.wasm",
      "media/noise/0.4.1/gtcrn.wasm",
      "media/noise/0.4.1/gtcrnWorklet.js",
      "media/noise/0.4.1/rnnoise.wasm",
      "media/noise/0.4.1/rnnoiseWorklet.js",
      "media/noise/0.4.1/rnnoise_simd.wasm",
    ]);
  });
});

describe("page settings", () => {
  const good = {
    VITE_WEB_APP_ORIGIN: "https://app.vorpin.io",
    VITE_PUBLIC_HOST: "vorpin.io",
    VITE_PUBLIC_HOST_WWW: "www.vorpin.io",
    VITE_ADS_ID: "AW-00000000000",
    VITE_TAG_SCRIPT_URL: "https://www.googletagmanager.com/gtag/js",
  };

  it("accepts the defaults of the repository", () => {
    expect(() => checkPageSettings(loadEnv("production", root, "VITE_"))).not.toThrow();
    expect(() => checkPageSettings(good)).not.toThrow();
    expect(() => checkPageSettings({ ...good, VITE_WEB_APP_ORIGIN: "http://127.0.0.1:5173" })).not.toThrow();
    expect(() => checkPageSettings({ ...good, VITE_TAG_SCRIPT_URL: "http://127.0.0.1:8787/outside/gtag/js" })).not.toThrow();
  });

  it.each([
    ["an origin off https", { VITE_WEB_APP_ORIGIN: "http://app.vorpin.io" }],
    ["an origin with a path", { VITE_WEB_APP_ORIGIN: "https://app.vorpin.io/x" }],
    ["an origin with a port", { VITE_WEB_APP_ORIGIN: "https://app.vorpin.io:444" }],
    ["a loopback origin without a port", { VITE_WEB_APP_ORIGIN: "http://127.0.0.1" }],
    ["a loopback origin with a path", { VITE_WEB_APP_ORIGIN: "http://localhost:5173/x" }],
    ["a host that would end the script's string", { VITE_PUBLIC_HOST: 'vorpin.io"];alert(1);//' }],
    ["an ads id with ten digits", { VITE_ADS_ID: "AW-0000000000" }],
    ["a tag address with a query", { VITE_TAG_SCRIPT_URL: "https://www.googletagmanager.com/gtag/js?x=1" }],
    ["a tag address that would end the script's string", { VITE_TAG_SCRIPT_URL: 'https://tags.example/js"+alert(1)+"' }],
    ["a tag address off https", { VITE_TAG_SCRIPT_URL: "http://www.googletagmanager.com/gtag/js" }],
    ["a missing setting", { VITE_PUBLIC_HOST_WWW: undefined }],
  ])("refuses %s", (_case, change) => {
    expect(() => checkPageSettings({ ...good, ...change } as Record<string, string>)).toThrow();
  });
});

// The public site's conversion-measurement frame: a page with no inline script
// and its script at a fixed address, both at the site root. The script reads the
// visitor's consent with the client's own reader, so it is built from the
// client's sources, on its own: one classic file that imports nothing, shares no
// chunk with the app and keeps its name from build to build.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build, type Plugin, type Rolldown } from "vite";

export const CONVERSION_PAGE = "subscription-conversion.html";
export const CONVERSION_SCRIPT = "subscription-conversion.js";

const root = fileURLToPath(new URL(".", import.meta.url));

/** The frame's script, built with the settings of `mode` (web/.env and the environment). */
export async function buildConversionScript(mode: string): Promise<string> {
  const result = await build({
    configFile: false,
    root,
    mode,
    envDir: root,
    publicDir: false,
    logLevel: "warn",
    build: {
      write: false,
      copyPublicDir: false,
      modulePreload: false,
      rolldownOptions: {
        input: join(root, "src/site/conversion/main.ts"),
        output: { format: "iife", entryFileNames: CONVERSION_SCRIPT },
      },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rolldown.RolldownOutput[];
  const chunks = outputs.flatMap((o) => o.output).filter((f): f is Rolldown.OutputChunk => f.type === "chunk");
  if (chunks.length !== 1 || chunks[0]!.fileName !== CONVERSION_SCRIPT) {
    throw new Error(`the conversion frame's script must build into one file (got ${chunks.map((c) => c.fileName).join(", ")})`);
  }
  return chunks[0]!.code;
}

export function conversionPageText(): string {
  return readFileSync(join(root, CONVERSION_PAGE), "utf8");
}

export function conversionPagePlugin(): Plugin {
  let mode = "production";
  let script: Promise<string> | null = null;
  const scriptText = () => (script ??= buildConversionScript(mode));
  return {
    name: "vorpin-conversion-page",
    configResolved(config) {
      mode = config.mode;
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? "").split("?")[0]!;
        if (path === "/" + CONVERSION_SCRIPT) {
          scriptText().then(
            (text) => {
              res.setHeader("Content-Type", "text/javascript; charset=utf-8");
              res.end(text);
            },
            (e: unknown) => next(e),
          );
          return;
        }
        // As built: without the dev server's client script, which the page's policy would not allow.
        if (path === "/" + CONVERSION_PAGE || path === "/subscription-conversion" || path === "/subscription-conversion/") {
          res.setHeader("Content-Type", "text/html; charset=utf-8");
          res.end(conversionPageText());
          return;
        }
        next();
      });
    },
    async generateBundle() {
      this.emitFile({ type: "asset", fileName: CONVERSION_PAGE, source: conversionPageText() });
      this.emitFile({ type: "asset", fileName: CONVERSION_SCRIPT, source: await buildConversionScript(mode) });
    },
  };
}

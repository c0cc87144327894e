// Files the call loads at run time from fixed addresses: the noise models and
// their worklets, and the background segmenter's WebAssembly and model. They
// come from their packages, served by the dev server and written into the build.
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";
import { withSegmenterMetadata } from "./segmenterModel";

const require = createRequire(import.meta.url);
// Some packages export no package.json: walk up from their entry to the folder that names them.
function packageDir(name: string): string {
  let dir = dirname(require.resolve(name));
  while (!(existsSync(join(dir, "package.json")) && (JSON.parse(readFileSync(join(dir, "package.json"), "utf8")) as { name?: string }).name === name)) {
    const up = dirname(dir);
    if (up === dir) throw new Error(`${name} is not installed`);
    dir = up;
  }
  return dir;
}

/** Address under the site root -> file on disk. */
export function mediaAssets(): Record<string, string> {
  const noise = join(packageDir("@sapphi-red/web-noise-suppressor"), "dist");
  const vision = join(packageDir("@mediapipe/tasks-vision"), "wasm");
  const model = packageDir("@mediapipe/selfie_segmentation");
  return {
    "media/noise/0.4.1/gtcrn.wasm": join(noise, "gtcrn.wasm"),
    "media/noise/0.4.1/rnnoise.wasm": join(noise, "rnnoise.wasm"),
    "media/noise/0.4.1/rnnoise_simd.wasm": join(noise, "rnnoise_simd.wasm"),
    "media/noise/0.4.1/gtcrnWorklet.js": join(noise, "gtcrn/workletProcessor.js"),
    "media/noise/0.4.1/rnnoiseWorklet.js": join(noise, "rnnoise/workletProcessor.js"),
    "media/background/0.10.14/wasm/vision_wasm_internal.js": join(vision, "vision_wasm_internal.js"),
    "media/background/0.10.14/wasm/vision_wasm_internal.wasm": join(vision, "vision_wasm_internal.wasm"),
    "media/background/0.10.14/wasm/vision_wasm_nosimd_internal.js": join(vision, "vision_wasm_nosimd_internal.js"),
    "media/background/0.10.14/wasm/vision_wasm_nosimd_internal.wasm": join(vision, "vision_wasm_nosimd_internal.wasm"),
    // The selfie segmentation model its package ships (the square, general form); the
    // build adds the input metadata the segmenter needs (see segmenterModel.ts).
    "media/background/0.10.14/selfie_segmenter.tflite": join(model, "selfie_segmentation.tflite"),
  };
}

const MADE = "media/background/0.10.14/selfie_segmenter.tflite";

/** A served file's bytes: as its package has it, or as the build makes it from that. */
export function assetBytes(path: string, file: string): Uint8Array {
  const bytes = readFileSync(file);
  return path === MADE ? withSegmenterMetadata(bytes) : bytes;
}

const types: Record<string, string> = { js: "text/javascript", wasm: "application/wasm", tflite: "application/octet-stream" };

export function mediaAssetsPlugin(): Plugin {
  const files = mediaAssets();
  return {
    name: "vorpin-media-assets",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? "").split("?")[0]!.replace(/^\//, "");
        const file = files[path];
        if (!file) return next();
        res.setHeader("Content-Type", types[path.split(".").pop()!] ?? "application/octet-stream");
        res.end(assetBytes(path, file));
      });
    },
    generateBundle() {
      for (const [fileName, file] of Object.entries(files)) this.emitFile({ type: "asset", fileName, source: assetBytes(fileName, file) });
    },
  };
}

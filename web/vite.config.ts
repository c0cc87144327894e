import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig, loadEnv } from "vite";
import { conversionPagePlugin } from "./conversionPage";
import { mediaAssetsPlugin } from "./mediaAssets";
import { siteFilesPlugin } from "./siteFiles";

const root = fileURLToPath(new URL(".", import.meta.url));

// These are written verbatim into an inline script of the entry page (its
// hash is taken from the built text), so a value outside its form would break
// or change the script rather than just misconfigure it.
export const pageSettings: Record<string, RegExp> = {
  // https, or a loopback address with a port for a development build.
  VITE_WEB_APP_ORIGIN: /^(https:\/\/[a-z0-9-]+(\.[a-z0-9-]+)*|http:\/\/(127\.0\.0\.1|localhost):\d{1,5})$/,
  VITE_PUBLIC_HOST: /^[a-z0-9-]+(\.[a-z0-9-]+)+$/,
  VITE_PUBLIC_HOST_WWW: /^[a-z0-9-]+(\.[a-z0-9-]+)+$/,
  VITE_ADS_ID: /^AW-\d{11}$/,
  // https, or the stand-in's loopback address; a path of plain characters only.
  VITE_TAG_SCRIPT_URL: /^(https:\/\/[a-z0-9-]+(\.[a-z0-9-]+)+|http:\/\/(127\.0\.0\.1|localhost):\d{1,5})(\/[A-Za-z0-9._~-]+)+$/,
};

export function checkPageSettings(env: Record<string, string>): void {
  for (const [name, form] of Object.entries(pageSettings)) {
    const value = env[name];
    if (value === undefined || !form.test(value)) {
      throw new Error(`${name} must match ${form} (got ${JSON.stringify(value)})`);
    }
  }
}

export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, root, "VITE_");
  checkPageSettings(env);
  return {
    root,
    base: "/",
    plugins: [react(), mediaAssetsPlugin(), siteFilesPlugin(env), conversionPagePlugin()],
    build: {
      outDir: "../build/web",
      emptyOutDir: true,
      assetsDir: "assets",
    },
  };
});

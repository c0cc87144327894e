// The stand-in's test MCP server for browser tests, served over TLS by its name inside
// the test namespace (scripts/netns.sh --host tools.vorpin.test, which test-all.sh sets
// up), so that the client's https-only rule holds for it like for any tool server.
import { existsSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const TOOLS_HOST = "tools.vorpin.test";

export interface TestTools {
  url: string;
  origin: string;
  skillUrl: string;
  rename(from: string, to: string): void;
  failing(on: boolean): void;
  tokens(): (string | null)[];
  stop(): Promise<void>;
}

interface ToolsModule {
  startTestToolServer(options: { token?: string; tls?: { hosts: unknown; host: string } }): Promise<TestTools>;
  tlsHostsFromEnv(): { addresses: Map<string, string> } | null;
}

export async function startTestTools(token?: string): Promise<TestTools> {
  const devservice = fileURLToPath(new URL("../../devservice", import.meta.url));
  const built = join(devservice, "dist/index.js");
  const entry = existsSync(built) ? built : join(devservice, "src/index.ts");
  const module = (await import(/* @vite-ignore */ pathToFileURL(entry).href)) as ToolsModule;
  const hosts = module.tlsHostsFromEnv();
  if (!hosts?.addresses.has(TOOLS_HOST)) throw new Error(`run this file inside scripts/netns.sh --host ${TOOLS_HOST} (scripts/test-all.sh does)`);
  return module.startTestToolServer({ ...(token ? { token } : {}), tls: { hosts, host: TOOLS_HOST } });
}

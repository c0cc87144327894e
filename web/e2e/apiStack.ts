// The client's API module on Vite's dev server next to a stand-in that lets
// only that server's origin call it.
import { startDevStack, type StandIn } from "./devStack";

export type { StandIn } from "./devStack";

export interface ApiStack {
  /** The dev server as the stand-in allows it: http://127.0.0.1:port. */
  webOrigin: string;
  /** The same dev server under a name the stand-in does not allow. */
  refusedOrigin: string;
  service: StandIn;
  stop(): Promise<void>;
}

export async function startApiStack(): Promise<ApiStack> {
  const stack = await startDevStack({
    name: "api stack",
    // A fresh lookup of the user on every request, so a deleted account is
    // refused at once rather than after the cache's window.
    tokenCacheMs: 0,
    settings: (service) => ({ VITE_API_ORIGIN: service.apiOrigin }),
    // Only the API client is loaded, so only its imports are pre-bundled.
    optimizeDeps: { entries: ["src/app/api/index.ts"] },
  });
  return { webOrigin: stack.webOrigin, refusedOrigin: `http://localhost:${stack.port}`, service: stack.service, stop: stack.stop };
}

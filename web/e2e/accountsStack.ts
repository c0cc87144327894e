// The account slots in a real browser: Vite's dev server with a small page
// that mounts the sign-in state, next to a stand-in of the service and the
// Auth emulator the page signs in with.
import { PAGE_DEPENDENCIES, pageSettings, startDevStack } from "./devStack";

export interface AccountsStack {
  webOrigin: string;
  apiOrigin: string;
  controlOrigin: string;
  authEmulatorOrigin: string;
  webApiKey: string;
  stop(): Promise<void>;
}

export async function startAccountsStack(): Promise<AccountsStack> {
  const { webOrigin, service, stop } = await startDevStack({
    name: "accounts stack",
    tokenCacheMs: 0,
    settings: (s, _origin, port) => pageSettings(s, port),
    // Everything the test page imports is bundled up front, so the dev
    // server never reloads the page to add a dependency.
    optimizeDeps: {
      entries: ["e2e/accountsPage.tsx"],
      include: PAGE_DEPENDENCIES,
    },
  });
  return {
    webOrigin,
    apiOrigin: service.apiOrigin,
    controlOrigin: service.controlOrigin,
    authEmulatorOrigin: service.authEmulatorOrigin,
    webApiKey: service.webApiKey,
    stop,
  };
}

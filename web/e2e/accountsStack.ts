// The account slots in a real browser: Vite's dev server with a small page
// that mounts the sign-in state, next to a stand-in of the service and the
// Auth emulator the page signs in with.
import { startDevStack } from "./devStack";

const PROJECT_ID = "demo-vorpin";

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
    settings: (s, _origin, port) => ({
      VITE_API_ORIGIN: s.apiOrigin,
      VITE_AUTH_EMULATOR: s.authEmulatorOrigin,
      VITE_FIREBASE_API_KEY: s.webApiKey,
      VITE_FIREBASE_PROJECT_ID: PROJECT_ID,
      VITE_FIREBASE_AUTH_DOMAIN: `127.0.0.1:${port}`,
    }),
    // Everything the test page imports is bundled up front, so the dev
    // server never reloads the page to add a dependency.
    optimizeDeps: {
      entries: ["e2e/accountsPage.tsx"],
      // Imports the scan misses: the JSX runtime comes from the transform,
      // react-router from modules reached only through re-exports.
      include: ["react", "react/jsx-dev-runtime", "react-dom", "react-dom/client", "react-router"],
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

// The chat data layer in a real browser: Vite's dev server with the chat test
// page, next to a stand-in of the service with its Auth emulator.
import { startDevStack, type DevStack } from "./devStack";

const PROJECT_ID = "demo-vorpin";

export function startChatStack(): Promise<DevStack> {
  return startDevStack({
    name: "chat stack",
    settings: (s, _origin, port) => ({
      VITE_API_ORIGIN: s.apiOrigin,
      VITE_AUTH_EMULATOR: s.authEmulatorOrigin,
      VITE_FIREBASE_API_KEY: s.webApiKey,
      VITE_FIREBASE_PROJECT_ID: PROJECT_ID,
      VITE_FIREBASE_AUTH_DOMAIN: `127.0.0.1:${port}`,
    }),
    // Bundled up front so the dev server never reloads the page to add one.
    optimizeDeps: {
      entries: ["e2e/chatPage.tsx", "src/workers/outbox.worker.ts"],
      include: ["react", "react/jsx-dev-runtime", "react-dom", "react-dom/client", "react-router"],
    },
  });
}

// The chat data layer in a real browser: Vite's dev server with the chat test
// page, next to a stand-in of the service with its Auth emulator.
import { PAGE_DEPENDENCIES, pageSettings, startDevStack, type DevStack } from "./devStack";

export function startChatStack(): Promise<DevStack> {
  return startDevStack({
    name: "chat stack",
    settings: (s, _origin, port) => pageSettings(s, port),
    // Bundled up front so the dev server never reloads the page to add one.
    optimizeDeps: {
      entries: ["e2e/chatPage.tsx", "src/chat/outbox/outbox.worker.ts"],
      include: PAGE_DEPENDENCIES,
    },
  });
}

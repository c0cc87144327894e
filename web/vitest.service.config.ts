import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The API client against the real local stand-in and its sign-in emulator.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  plugins: [react()],
  test: {
    environment: "jsdom",
    // The stand-in's realtime socket admits only the origins it lets call it.
    environmentOptions: { jsdom: { url: "http://127.0.0.1:5173/" } },
    include: ["src/**/*.service.test.ts", "src/**/*.service.test.tsx"],
    passWithNoTests: false,
    globalSetup: ["src/app/api/service.setup.ts"],
    setupFiles: ["src/app/api/service.env.ts"],
    // A zone far from the machine's, so the header's value is known to come from the page.
    env: { TZ: "Pacific/Chatham" },
    restoreMocks: true,
    unstubGlobals: true,
    testTimeout: 60_000,
    hookTimeout: 180_000,
    fileParallelism: false,
  },
});

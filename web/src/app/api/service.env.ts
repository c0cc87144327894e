// Test-only: points the client's build setting at this run's stand-in before
// any test file imports the client.
import { inject, vi } from "vitest";

vi.stubEnv("VITE_API_ORIGIN", inject("service").apiOrigin);

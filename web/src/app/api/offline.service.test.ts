// @vitest-environment node
// (The stand-in is started in this worker, and it needs Node's own URL class.)
import { describe, expect, inject, it, vi } from "vitest";
import { standInModule } from "./serviceHarness.js";

const service = inject("service");

describe("a stopped stand-in", () => {
  it("gives status 0, code offline and its sentence", async () => {
    const { startDevService } = await standInModule();
    const stopped = await startDevService({ port: 0, controlPort: 0, auth: { origin: service.authEmulatorOrigin } });
    await stopped.stop();

    // The origin is a build setting, so this client is built anew for the stopped one.
    vi.resetModules();
    vi.stubEnv("VITE_API_ORIGIN", stopped.apiOrigin);
    const { apiRequest } = await import("./request.js");
    const { apiOrigin } = await import("./origin.js");
    const { ApiError, OFFLINE_MESSAGE } = await import("./errors.js");
    expect(apiOrigin).toBe(stopped.apiOrigin);

    const error = await apiRequest("/me").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 0, code: "offline", message: OFFLINE_MESSAGE, data: {} });
  });
});

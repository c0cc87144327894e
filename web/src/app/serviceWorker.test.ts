import { describe, expect, it, vi } from "vitest";
import { registerPushWorker } from "./serviceWorker";

function stubWorkers() {
  const registration = { scope: "https://app.example.test/" };
  const register = vi.fn(async () => registration);
  vi.stubGlobal("navigator", { userAgent: navigator.userAgent, serviceWorker: { register } });
  return { register, registration };
}

describe("registerPushWorker", () => {
  it("registers the push worker in an ordinary browser", async () => {
    const { register, registration } = stubWorkers();
    await expect(registerPushWorker()).resolves.toBe(registration);
    expect(register).toHaveBeenCalledWith("/sw.js");
  });

  it("never registers inside the shell", async () => {
    const { register } = stubWorkers();
    vi.stubGlobal("location", { protocol: "vorpin-app:" });
    await expect(registerPushWorker()).resolves.toBeNull();
    expect(register).not.toHaveBeenCalled();
  });

  it("gives null where service workers are unsupported", async () => {
    vi.stubGlobal("navigator", { userAgent: navigator.userAgent });
    await expect(registerPushWorker()).resolves.toBeNull();
  });

  it("passes a failed registration on", async () => {
    const { register } = stubWorkers();
    register.mockRejectedValueOnce(new DOMException("denied", "SecurityError"));
    await expect(registerPushWorker()).rejects.toThrow("denied");
  });
});

import { GoogleAuthProvider, OAuthProvider } from "firebase/auth";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { keys } from "./storage.js";

// Fresh module state per test: "memory" is the module, a reload is a new one.
async function freshModule() {
  vi.resetModules();
  return import("./pendingCredential.js");
}

let setItem: ReturnType<typeof vi.spyOn<Storage, "setItem">>;

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  setItem = vi.spyOn(Storage.prototype, "setItem");
});

function localWrites(): string[] {
  return setItem.mock.contexts.flatMap((storage, i) => (storage === localStorage ? [String(setItem.mock.calls[i]![0])] : []));
}

describe("the pending provider credential", () => {
  it("never reaches local storage and survives a reload of the tab", async () => {
    const first = await freshModule();
    first.keepPendingCredential(GoogleAuthProvider.credential("id-token", "access-token"));
    expect(localStorage.getItem(keys.pendingCredential)).toBeNull();
    expect(localWrites()).toEqual([]);
    expect(sessionStorage.getItem(keys.pendingCredential)).toContain("access-token");

    const afterReload = await freshModule();
    const restored = afterReload.pendingCredential();
    expect(restored?.providerId).toBe("google.com");
    expect((restored as { accessToken?: string }).accessToken).toBe("access-token");
  });

  it("never reads a copy left in local storage, and removes it", async () => {
    const left = new OAuthProvider("apple.com").credential({ idToken: "old" }).toJSON();
    localStorage.setItem(keys.pendingCredential, JSON.stringify({ at: Date.now(), c: left }));
    localStorage.setItem(keys.pendingCredential + "x", "unrelated");
    const mod = await freshModule();
    expect(mod.pendingCredential()).toBeNull();
    expect(localStorage.getItem(keys.pendingCredential)).toBeNull();
    expect(localStorage.getItem(keys.pendingCredential + "x")).toBe("unrelated");
  });

  it("is gone from memory and the session once cleared", async () => {
    const mod = await freshModule();
    mod.keepPendingCredential(GoogleAuthProvider.credential(null, "access-token"));
    mod.clearPendingCredential();
    expect(mod.pendingCredential()).toBeNull();
    expect(sessionStorage.getItem(keys.pendingCredential)).toBeNull();
  });

  it("tolerates a malformed session copy", async () => {
    sessionStorage.setItem(keys.pendingCredential, "{not json");
    expect((await freshModule()).pendingCredential()).toBeNull();
  });
});

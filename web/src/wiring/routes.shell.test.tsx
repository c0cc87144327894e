import { cleanup, configure, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthState } from "../app/accounts/index.js";
import { installFakeShell, jsonResponse } from "../app/desktop/fakeShell.js";
import { AppRouteTable } from "./AppRoutes.js";
import { type FakeAuth, fakeAuth, renderChrome, signedIn, where } from "../app/chrome/testSupport.js";

vi.mock("../app/bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../app/bridge/ipc.js")>()),
  isShell: () => true,
}));
const fake = vi.hoisted(() => ({ current: null as unknown as FakeAuth }));
vi.mock("../app/accounts/index.js", async (importOriginal) =>
  (await import("../app/chrome/testSupport.js")).accountsWith(() => fake.current, importOriginal as never),
);
vi.mock("../app/signin/index.js", async () => (await import("./routeStubs.js")).signInPages);
vi.mock("../workspaces/index.js", async () => (await import("./routeStubs.js")).workspacePages);
vi.mock("../app/invite/index.js", async () => (await import("./routeStubs.js")).invitePages);
vi.mock("../account/index.js", async () => (await import("./routeStubs.js")).accountPages);

configure({ asyncUtilTimeout: 10_000 });

beforeEach(() => {
  localStorage.clear();
  const shell = installFakeShell();
  shell.handle("plugin:app|version", () => "1.2.3");
  shell.http = () => jsonResponse({ tasks: [] });
});
afterEach(cleanup);

function open(path: string, state: AuthState) {
  fake.current = fakeAuth(state);
  renderChrome(<AppRouteTable />, { path });
}

describe("the home route in the shell", { timeout: 30_000 }, () => {
  it("waits for the sign-in state even when this profile never held a session", () => {
    open("/", { status: "loading" });
    expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy();
    expect(where()).toBe("/");
  });

  it("sends the signed-out to sign in", async () => {
    open("/", { status: "signedOut" });
    await waitFor(() => expect(where()).toBe("/signin"));
  });

  it("shows the frame with the status bar and room for it", async () => {
    open("/", signedIn);
    expect(await screen.findByRole("contentinfo", { name: "Vorpin status" })).toBeTruthy();
    const frame = document.querySelector<HTMLElement>(".app-frame")!;
    expect(frame.style.getPropertyValue("--shell-status-height")).toBe("28px");
  });
});

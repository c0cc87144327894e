import { cleanup, configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthState } from "../app/accounts/index.js";
import { routeExists } from "../app/chrome/index.js";
import { AppRouteTable, appOpenTargets } from "./AppRoutes.js";
import { type FakeAuth, fakeAuth, renderChrome, signedIn, stubService, visited, where } from "../app/chrome/testSupport.js";

const fake = vi.hoisted(() => ({ current: null as unknown as FakeAuth }));
vi.mock("../app/accounts/index.js", async (importOriginal) =>
  (await import("../app/chrome/testSupport.js")).accountsWith(() => fake.current, importOriginal as never),
);
vi.mock("../app/signin/index.js", async () => (await import("./routeStubs.js")).signInPages);
vi.mock("../workspaces/index.js", async () => (await import("./routeStubs.js")).workspacePages);
vi.mock("../app/invite/index.js", async () => (await import("./routeStubs.js")).invitePages);
vi.mock("../account/index.js", async () => (await import("./routeStubs.js")).accountPages);
vi.mock("../site/index.js", async () => (await import("./routeStubs.js")).sitePages);

configure({ asyncUtilTimeout: 10_000 });

beforeEach(() => {
  localStorage.clear();
  stubService(() => ({ tasks: [] }));
});
afterEach(cleanup);

const frame = () => screen.queryByRole("navigation", { name: "Your workspaces" });

function open(path: string, state: AuthState) {
  fake.current = fakeAuth(state);
  renderChrome(<AppRouteTable />, { path });
}

describe("the signed-in guard on /keys", { timeout: 30_000 }, () => {
  it("shows a spinner while the sign-in state loads", () => {
    open("/keys", { status: "loading" });
    expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy();
    expect(where()).toBe("/keys");
  });

  it("sends the signed-out to sign in", async () => {
    open("/keys", { status: "signedOut" });
    await waitFor(() => expect(where()).toBe("/signin"));
    expect(screen.getByRole("heading", { name: "Sign-in page" })).toBeTruthy();
  });

  it("sends the signed-in on to the keys tab of the account page", async () => {
    open("/keys", signedIn);
    await waitFor(() => expect(visited).toContain("/account?tab=keys"));
  });

  it("offers a retry when the sign-in state could not be settled", () => {
    open("/keys", { status: "error" });
    expect(screen.getByRole("heading", { name: "We couldn't reach Vorpin" })).toBeTruthy();
    expect(screen.getByText("Check your connection and try again.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(fake.current.retry).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(fake.current.signOut).toHaveBeenCalledTimes(1);
  });
});

describe("the route table", { timeout: 30_000 }, () => {
  it.each(["/nowhere", "/p", "/signin/somewhere/else"])("sends the unknown %s home", async (path) => {
    open(path, signedIn);
    await waitFor(() => expect(where()).toBe("/"));
    expect(frame()).not.toBeNull();
  });

  it.each([
    ["/p/ab12cd34", "/p/ab12cd34/home"],
    ["/p/ab12cd34/?scope=s1", "/p/ab12cd34/home?scope=s1"],
    ["/p/ab12cd34-old-name/tasks?x=1", "/p/ab12cd34-old-name/tasks?x=1"],
    ["/p/ab12cd34/settings", "/p/ab12cd34/settings"],
  ])("hands %s to the workspace route, signed out too, at %s", async (path, to) => {
    open(path, { status: "signedOut" });
    await waitFor(() => expect(where()).toBe(to));
    expect(screen.getByRole("region", { name: "Workspace" })).toBeTruthy();
  });

  it.each([
    ["/signin", "Sign-in page"],
    ["/signin/finish?next=%2Ftasks", "Finish page"],
    ["/signin/desktop?state=x", "Desktop approval"],
    ["/signin/mobile", "Mobile approval"],
    ["/invite/abc123", "Invitation"],
  ])("opens %s without a guard", (path, heading) => {
    open(path, { status: "signedOut" });
    expect(screen.getByRole("heading", { name: heading })).toBeTruthy();
    expect(where()).toBe(path);
  });

  it.each([
    ["/pricing", "Pricing page"],
    ["/pricing/", "Pricing page"],
    ["/downloads", "Downloads page"],
    ["/developers", "Developers page"],
    ["/contact", "Contact page"],
    ["/cookies", "Cookie policy page"],
    ["/terms", "Terms page"],
    ["/privacy", "Privacy page"],
  ])("opens the public page %s without a guard, signed in or not", async (path, heading) => {
    for (const state of [{ status: "signedOut" } as AuthState, signedIn]) {
      open(path, state);
      expect(await screen.findByRole("heading", { name: heading })).toBeTruthy();
      expect(where()).toBe(path);
      cleanup();
    }
  });
});

describe("the home route in a browser", { timeout: 30_000 }, () => {
  it.each<[string, AuthState, boolean]>([
    ["signed out", { status: "signedOut" }, true],
    ["loading in a browser that never held a session", { status: "loading" }, false],
  ])("shows the marketing home when %s", async (_, state, heldBefore) => {
    if (heldBefore) localStorage.setItem("vorpin.session", "uid-ann");
    open("/", state);
    expect(await screen.findByRole("heading", { name: "Marketing home" })).toBeTruthy();
    expect(where()).toBe("/");
    expect(frame()).toBeNull();
  });

  it.each(["vorpin.session", "firebase:authUser:demo-web-api-key:[DEFAULT]"])(
    "waits with a spinner while loading when %s says a session was held",
    (key) => {
      localStorage.setItem(key, "x");
      open("/", { status: "loading" });
      expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy();
      expect(where()).toBe("/");
    },
  );

  it("shows the frame without the shell's status bar when signed in", async () => {
    open("/", signedIn);
    await waitFor(() => expect(frame()).not.toBeNull());
    expect(screen.getAllByRole("link", { name: "Your workspaces" }).map((a) => a.getAttribute("href"))).toEqual(["/", "/projects"]);
    expect(screen.queryByRole("contentinfo", { name: "Vorpin status" })).toBeNull();
  });
});

describe("what the route table offers to menus", () => {
  it.each([
    ["/invite/abc", true],
    ["/p/ab12/chat", true],
    ["/p/ab12/tasks", true],
    ["/p/ab12/people/u1", true],
    ["/p/ab12/extensions", true],
    ["/keys", true],
    ["/discover", true],
    ["/account?tab=keys", true],
    ["/account?tab=alerts", true],
    ["/account?tab=nothing", false],
    ["/feedback", true],
    ["/p/ab12/upgrade", true],
    ["/nowhere", false],
  ])("%s: %s", (path, offered) => {
    expect(routeExists(appOpenTargets.routes, path, appOpenTargets.tabs)).toBe(offered);
  });
});

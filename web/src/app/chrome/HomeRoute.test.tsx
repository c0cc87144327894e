import { cleanup, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { HomeRoute } from "./HomeRoute.js";
import { type FakeAuth, fakeAuth, renderChrome, signedIn, where } from "./testSupport.js";

const fake = vi.hoisted(() => ({ current: null as unknown as FakeAuth }));
vi.mock("../accounts/index.js", async (importOriginal) => (await import("./testSupport.js")).accountsWith(() => fake.current, importOriginal as never));

afterEach(cleanup);

describe("the home route on a public-site host", () => {
  it("shows the marketing home to everyone, signed in or not", () => {
    for (const state of [signedIn, { status: "signedOut" } as const, { status: "loading" } as const]) {
      localStorage.setItem("vorpin.session", "uid-ann");
      fake.current = fakeAuth(state);
      renderChrome(<HomeRoute home={<h1>Workspaces</h1>} marketing={<h1>Marketing</h1>} onPublicHost />);
      expect(screen.getByRole("heading", { name: "Marketing" })).toBeTruthy();
      expect(where()).toBe("/");
      cleanup();
    }
    localStorage.clear();
  });

  it("sends the signed out to sign in when the build has no marketing home", () => {
    fake.current = fakeAuth({ status: "signedOut" });
    renderChrome(<HomeRoute home={<h1>Workspaces</h1>} onPublicHost={false} />);
    expect(where()).toBe("/signin");
  });
});

import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";

// The main script keeps its root to itself; every root is collected here so that
// none is left rendering once the page is gone.
const roots = vi.hoisted(() => [] as Root[]);
vi.mock("react-dom/client", async (importOriginal) => {
  const real = await importOriginal<typeof import("react-dom/client")>();
  return {
    ...real,
    createRoot: (...args: Parameters<typeof real.createRoot>) => {
      const root = real.createRoot(...args);
      roots.push(root);
      return root;
    },
  };
});

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

beforeEach(() => {
  document.documentElement.classList.add("has-session");
  document.body.innerHTML = "";
});

afterAll(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  await act(async () => roots.forEach((root) => root.unmount()));
  globalThis.IS_REACT_ACT_ENVIRONMENT = undefined;
});

afterEach(() => {
  document.documentElement.classList.remove("has-session");
  globalThis.IS_REACT_ACT_ENVIRONMENT = undefined;
});

describe("App", { timeout: 30_000 }, () => {
  it("renders the client's shell and then lets the routes decide what shows", async () => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    const container = document.body.appendChild(document.createElement("div"));
    const root = createRoot(container);
    await act(async () => root.render(<App />));
    expect(container.querySelector(":scope > .app")).not.toBeNull();
    expect(document.documentElement.classList.contains("has-session")).toBe(false);
    await act(async () => root.unmount());
  });

  // The finish page, opened without a sign-in link, sends the signed-out person to the sign-in page.
  it.each(["/signin?next=%2Ftasks", "/signin/finish?next=%2Ftasks"])("routes %s to the sign-in page", async (path) => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    history.replaceState(null, "", path);
    const container = document.body.appendChild(document.createElement("div"));
    const root = createRoot(container);
    try {
      await act(async () => root.render(<App />));
      const headings = () => [...container.querySelectorAll("h1")].map((h) => h.textContent);
      await vi.waitFor(() => expect(headings()).toContain("Come make something."), { timeout: 10_000 });
      expect(location.pathname).toBe("/signin");
    } finally {
      await act(async () => root.unmount());
      history.replaceState(null, "", "/");
    }
  });

  it("is mounted into the page's root element by the main script", async () => {
    document.body.innerHTML = `<div id="root"></div>`;
    await import("../main");
    const root = document.getElementById("root")!;
    await vi.waitFor(() => expect(root.querySelector(".app")).not.toBeNull(), { timeout: 10_000 });
    // The class goes with the app's first effects, which may run a moment after its first paint.
    await vi.waitFor(() => expect(document.documentElement.classList.contains("has-session")).toBe(false), { timeout: 10_000 });
    // Nobody signed in: the home route shows the marketing home.
    await vi.waitFor(() => expect(root.querySelector("h1")?.textContent).toBe("More together."), { timeout: 10_000 });
    expect(location.pathname).toBe("/");
    history.replaceState(null, "", "/");
  });
});

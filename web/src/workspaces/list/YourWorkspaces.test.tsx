import { act, cleanup, render } from "@testing-library/react";
import { BrowserRouter, Route, Routes } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ProjectListContext } from "../../app/workspaces/context.js";
import { YourWorkspaces } from "./YourWorkspaces.js";

// The deleted workspaces' answer comes when the test says.
const deleted = vi.hoisted(() => ({ answer: (_: unknown) => {} }));
vi.mock("../../app/api/index.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../app/api/index.js")>()),
  apiRequest: () => new Promise((resolve) => (deleted.answer = resolve)),
}));

afterEach(() => {
  cleanup();
  window.history.replaceState(null, "", "/");
});

describe("the home's redirect for a person without workspaces", () => {
  it.each([
    ["still on the home", null, "/new?welcome=1"],
    // A link (or a click) moved the app on while the answers were coming: it stays there.
    ["moved on by a link", "/invite/demo-invite", "/invite/demo-invite"],
  ])("%s ends at the right address", async (_, movedTo, expected) => {
    window.history.replaceState(null, "", "/");
    render(
      <ProjectListContext.Provider value={{ projects: [], loaded: true, refresh: () => {} }}>
        <BrowserRouter>
          <Routes>
            <Route path="/" element={<YourWorkspaces />} />
            <Route path="*" element={<p>elsewhere</p>} />
          </Routes>
        </BrowserRouter>
      </ProjectListContext.Provider>,
    );
    // The move is in the address; the router has not drawn it yet.
    if (movedTo) window.history.pushState({ idx: 1 }, "", movedTo);
    await act(async () => deleted.answer({ projects: [] }));
    expect(window.location.pathname + window.location.search).toBe(expected);
  });
});

import { cleanup, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountsModule, fakeAccounts, me } from "../../app/signin/fakeAccounts.js";
import { renderScreen, studioView } from "../screenTestSupport.js";
import { json } from "../testSupport.js";
import { SpacesPage } from "./SpacesPage.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
});
afterEach(cleanup);

const answer = (can_create: boolean) => ({
  sub_projects: [],
  can_create,
  full_message: can_create ? null : "Your plan does not include Spaces beyond the first one. Basic and Pro plans have them.",
  limit: can_create ? null : 0,
  usage: { tasks: 0, main_tasks: 0, boards: 0, main_boards: 0, storage_bytes: 0 },
});

const open = (can: boolean) =>
  renderScreen("/p/ab12cd34-studio/spaces?new=1&x=2", <SpacesPage />, {
    view: { ...studioView, project: { ...studioView.project, plan: can ? "pro" : "free" } },
    routes: (method, path) => (method === "GET" && path.endsWith("/sub-projects") ? json(answer(can)) : undefined),
  });

describe("asking for a new Space by address", () => {
  it("says why when no Space can be made, and takes new out of the address", async () => {
    open(false);
    await screen.findByText("Your plan does not include Spaces.");
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/p/ab12cd34-studio/spaces?x=2"));
    expect(screen.getAllByText("Your plan does not include Spaces beyond the first one. Basic and Pro plans have them.").length).toBeGreaterThan(0);
    expect(screen.queryByRole("dialog", { name: "New Space" })).toBeNull();
  });

  it("opens New Space when one can be made", async () => {
    open(true);
    await screen.findByRole("dialog", { name: "New Space" });
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/p/ab12cd34-studio/spaces?x=2"));
  });
});

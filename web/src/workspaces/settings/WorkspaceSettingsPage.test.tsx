import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountsModule, fakeAccounts, me } from "../../app/signin/fakeAccounts.js";
import type { Role } from "../roles.js";
import { renderScreen, type ScreenRoutes, studioView } from "../screenTestSupport.js";
import { failure } from "../testSupport.js";
import { WorkspaceSettingsPage } from "./WorkspaceSettingsPage.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
});
afterEach(cleanup);

const where = () => screen.getByTestId("where");
// The plan tab's own panels have their tests; here they are refused, so that an
// answer shaped like nothing in particular never reaches them.
const billingRefused: ScreenRoutes = (method, route) =>
  method === "GET" && /\/(billing|credits|credits\/usage)(\?.*)?$/.test(route) ? failure(404, "not_found") : undefined;
const open = (role: Role, path = "/p/ab12cd34-studio/settings", routes?: ScreenRoutes) =>
  renderScreen(path, <WorkspaceSettingsPage />, {
    view: { ...studioView, role },
    routes: async (method, route, body) => (await routes?.(method, route, body)) ?? billingRefused(method, route, body),
  });

describe("workspace settings", () => {
  it.each(["member", "viewer"] as const)("sends a %s to the people page, replacing the entry", async (role) => {
    open(role);
    await waitFor(() => expect(where().textContent).toBe("/p/ab12cd34-studio/people"));
    expect(where().dataset.how).toBe("REPLACE");
  });

  it("opens the plan tab on a return from checkout, and keeps deleting to the owner", async () => {
    open("co-owner", "/p/ab12cd34-studio/settings?billing=done");
    await screen.findByText("Only the owner can change the plan or payment card, or buy credits.");
    fireEvent.click(screen.getByRole("button", { name: "Data" }));
    await screen.findByText("Only the owner can delete the workspace or hand it over.");
    expect(where().textContent).toBe("/p/ab12cd34-studio/settings?billing=done&tab=data");
    expect(screen.queryByRole("button", { name: "Delete workspace" })).toBeNull();
  });

  it("shows the service's refusal of a change, without changing the view", async () => {
    const calls = open("admin", undefined, (method) => (method === "PATCH" ? failure(403, "forbidden", "Only the workspace's owners and admins can change its settings.") : undefined));
    fireEvent.change(await screen.findByLabelText("Workspace name"), { target: { value: "Renamed" } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Only the workspace's owners and admins can change its settings.");
    expect(calls.find((c) => c.method === "PATCH")?.body).toMatchObject({ name: "Renamed", main_space_name: "Main", visibility: "private" });
  });
});

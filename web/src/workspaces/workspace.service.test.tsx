import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, inject, it, vi } from "vitest";
import type { Me } from "../app/accounts/index.js";
import { apiRequest } from "../app/api/request.js";
import { control, type EmulatorAccount, signInSeed, signUp } from "../app/api/serviceHarness.js";
import { installSessions, testSession } from "../app/api/testSupport.js";
import type { ProjectSummary } from "../app/workspaces/index.js";
import { accountsModule, fakeAccounts } from "../app/signin/fakeAccounts.js";
import { useProject } from "./context.js";
import { renderWorkspace } from "./testSupport.js";

const service = inject("service");

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));
// The account switcher reads the sign-in state from its own module.
vi.mock("../app/accounts/AuthProvider.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../app/accounts/AuthProvider.js")>()),
  useAuth: () => ({ state: fake.current.state, signOut: vi.fn(), retry: vi.fn(), setMe: vi.fn() }),
}));

let unregister = () => {};

/** Signs the tab in as a seed person and answers their workspace list. */
async function signInAs(key: string | EmulatorAccount): Promise<ProjectSummary[]> {
  const account = typeof key === "string" ? await signInSeed(service, key) : key;
  unregister();
  unregister = installSessions(testSession(account.uid, account.idToken));
  const me = await apiRequest<Me>("/me");
  fake.current.state = { status: "signedIn", uid: account.uid, me };
  return (await apiRequest<{ projects: ProjectSummary[] }>("/projects")).projects;
}

function Screen() {
  const { view } = useProject();
  return <p data-testid="screen">{view.project.name + " as " + view.role}</p>;
}

const where = () => screen.getByTestId("where").textContent;

beforeEach(async () => {
  await control.clear(service);
  fake.current = fakeAccounts();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  unregister();
});

describe("the workspace gate against the stand-in", () => {
  it("keeps a Space-only member in their first Space and out of the settings", async () => {
    const projects = await signInAs("sana");
    const studio = projects.find((p) => p.short_id === "5eed0a01")!;
    expect(studio.main_access).toBe(false);
    const first = studio.sub_projects![0]!;

    renderWorkspace("/p/5eed0a01/settings", { projects, screen: <Screen /> });
    await waitFor(() => expect(where()).toBe(`/p/5eed0a01-harbor-lights-studio/home?scope=${first.id}`));
    expect((await screen.findByTestId("screen")).textContent).toBe("Harbor Lights Studio as member");
    fireEvent.click(await screen.findByRole("button", { name: `Switch Space: ${first.name}` }));
    const labels = screen.getAllByRole("menuitemradio").map((item) => item.textContent);
    expect(labels).toContain(first.name);
    expect(labels.some((label) => /Main|Everything/.test(label ?? ""))).toBe(false);
  });

  it("opens the owner's workspace under its current name and marks tasks seen on entering and leaving", async () => {
    const projects = await signInAs("olivia");
    const refresh = vi.fn();
    const view = renderWorkspace("/p/5eed0a01-old-name/tasks?scope=all", { projects, refresh, screen: <Screen /> });
    await waitFor(() => expect(where()).toBe("/p/5eed0a01-harbor-lights-studio/tasks?scope=all"));
    expect((await screen.findByTestId("screen")).textContent).toBe("Harbor Lights Studio as owner");
    await waitFor(() => expect(refresh).toHaveBeenCalledTimes(1));
    view.unmount();
    await waitFor(() => expect(refresh).toHaveBeenCalledTimes(2));
    const marks = await control.requests(service, "/api/v1/projects/5eed0a01/seen/tasks");
    expect(marks.map((r) => [r.method, r.status])).toEqual([
      ["POST", 204],
      ["POST", 204],
    ]);
  });

  it("sends a signed-out visitor of the private workspace to sign in", async () => {
    unregister();
    fake.current.state = { status: "signedOut" };
    renderWorkspace("/p/5eed0a01/chat?x=1", { screen: <Screen /> });
    await waitFor(() => expect(where()).toBe("/signin?next=%2Fp%2F5eed0a01%2Fchat%3Fx%3D1"));
  });

  it("shows a signed-in stranger the not-found screen", async () => {
    await signInAs("omar");
    renderWorkspace("/p/5eed0a01/home", { screen: <Screen /> });
    expect(await screen.findByText("We couldn't find that workspace")).toBeTruthy();
    expect(screen.getByText(/^Signed in as omar@vorpin\.test\. /)).toBeTruthy();
  });

  it("shows a newcomer the public workspace and takes their request to join", async () => {
    await signInAs(await signUp(service));
    renderWorkspace("/p/5eed0b02/home", { screen: <Screen /> });
    expect(await screen.findByRole("heading", { name: "Open Garden" })).toBeTruthy();
    expect(screen.getByText("A public workspace about community gardening. Ask to join!")).toBeTruthy();
    expect(screen.queryByTestId("screen")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Ask to join" }));
    expect(await screen.findByText("Request sent. You get in once the owner says yes.")).toBeTruthy();
    expect(await screen.findByText("You've asked to join. You get in once the owner says yes.")).toBeTruthy();
  });
});

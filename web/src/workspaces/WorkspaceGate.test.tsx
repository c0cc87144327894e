import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiRequest } from "../app/api/request.js";
import type { ProjectSummary } from "../app/workspaces/index.js";
import { accountsModule, fakeAccounts, me } from "../app/signin/fakeAccounts.js";
import { useProject } from "./context.js";
import { type Call, failure, json, renderWorkspace, stubService, workspaceTree } from "./testSupport.js";
import type { WorkspaceView } from "./types.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));
// The account switcher reads the sign-in state from its own module.
vi.mock("../app/accounts/AuthProvider.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../app/accounts/AuthProvider.js")>()),
  useAuth: () => ({ state: fake.current.state, signOut: vi.fn(), retry: vi.fn(), setMe: vi.fn() }),
}));

const launch = { id: "5ace0000-0000-4000-8000-00000000000a", name: "Launch", color: "mint", access_mode: "project" as const };
const payroll = { id: "5ace0000-0000-4000-8000-00000000000b", name: "Payroll", color: "vor", access_mode: "restricted" as const };

const bigIdea: WorkspaceView = {
  project: { id: "w1", short_id: "ab12cd34", name: "Big Idea", visibility: "private", plan: "basic", initials: "BI", color: "mint" },
  role: "member",
  member_count: 4,
};
const listed: ProjectSummary = { id: "w1", short_id: "ab12cd34", name: "Big Idea", main_access: true, sub_projects: [launch] };
const spaceOnly: ProjectSummary = { ...listed, main_access: false, sub_projects: [launch, payroll] };

const where = () => screen.getByTestId("where");

function Screen() {
  const { view } = useProject();
  return <p data-testid="screen">{view.project.name}</p>;
}

let calls: Call[];
let answerView: (path: string) => Response | "offline";

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
  localStorage.clear();
  answerView = () => json(bigIdea);
  calls = stubService((method, path) => {
    if (method === "GET" && /^\/projects\/[^/?]+(\?.*)?$/.test(path)) return answerView(path);
    if (method === "GET" && path.endsWith("/spaces")) return json({ sub_projects: [launch], can_create: true, limit: null });
    return undefined;
  });
});
afterEach(cleanup);

const viewLoads = () => calls.filter((c) => c.method === "GET" && /^\/projects\/[^/?]+(\?.*)?$/.test(c.path)).map((c) => c.path);
const seenPosts = () => calls.filter((c) => c.method === "POST" && c.path.includes("/seen/")).map((c) => c.path);

describe("WorkspaceGate: the address", () => {
  it.each([
    ["/p/ab12cd34-old-name/tasks?x=1", "/p/ab12cd34-big-idea/tasks?x=1"],
    ["/p/ab12cd34/tasks?x=1", "/p/ab12cd34-big-idea/tasks?x=1"],
    ["/p/ab12cd34", "/p/ab12cd34-big-idea"],
  ])("%s is rewritten to %s by a replace", async (path, canonical) => {
    renderWorkspace(path, { projects: [listed], screen: <Screen /> });
    await waitFor(() => expect(where().textContent).toBe(canonical));
    expect(where().dataset.how).toBe("REPLACE");
    expect(screen.getByTestId("screen").textContent).toBe("Big Idea");
    expect(localStorage.getItem("vorpin.lastProject")).toBe("ab12cd34-big-idea");
    expect(JSON.parse(localStorage.getItem("vorpin.navigation." + me.id)!)).toEqual({ project: "w1", scope: "all" });
  });

  it("drops an answer about another workspace", async () => {
    answerView = () => json({ ...bigIdea, project: { ...bigIdea.project, short_id: "ff00ff00" } });
    renderWorkspace("/p/ab12cd34/home", { screen: <Screen /> });
    expect(await screen.findByText("We couldn't find that workspace")).toBeTruthy();
    expect(screen.queryByTestId("screen")).toBeNull();
  });

  it("sends the scope of the address with the view, but not all or main", async () => {
    const view = renderWorkspace("/p/ab12cd34/tasks?scope=5ace0000-0000-4000-8000-00000000000a", { projects: [listed], screen: <Screen /> });
    await screen.findByTestId("screen");
    view.unmount();
    renderWorkspace("/p/ab12cd34/tasks?scope=main", { projects: [listed], screen: <Screen /> });
    await screen.findByTestId("screen");
    expect(viewLoads()).toEqual(["/projects/ab12cd34?scope=5ace0000-0000-4000-8000-00000000000a", "/projects/ab12cd34"]);
  });
});

describe("WorkspaceGate: Space-only members", () => {
  beforeEach(() => {
    answerView = () => json({ ...bigIdea, main_access: false });
  });

  it.each([
    ["/p/ab12cd34/settings", "/p/ab12cd34-big-idea/home?scope=5ace0000-0000-4000-8000-00000000000a"],
    ["/p/ab12cd34/tasks", "/p/ab12cd34-big-idea/tasks?scope=5ace0000-0000-4000-8000-00000000000a"],
    ["/p/ab12cd34/tasks?scope=main", "/p/ab12cd34-big-idea/tasks?scope=5ace0000-0000-4000-8000-00000000000a"],
    ["/p/ab12cd34/people?scope=5ace0000-0000-4000-8000-00000000000b", "/p/ab12cd34-big-idea/home?scope=5ace0000-0000-4000-8000-00000000000b"],
  ])("%s ends on %s", async (path, end) => {
    renderWorkspace(path, { projects: [spaceOnly], screen: <Screen /> });
    await waitFor(() => expect(where().textContent).toBe(end));
    await screen.findByTestId("screen");
  });

  it("never offers Main or the whole workspace, nor the team and settings", async () => {
    renderWorkspace("/p/ab12cd34/settings", { projects: [spaceOnly], screen: <Screen /> });
    await screen.findByTestId("screen");
    fireEvent.click(await screen.findByRole("button", { name: /^Switch Space: Launch/ }));
    const choices = screen.getAllByRole("menuitemradio").map((item) => item.textContent);
    expect(choices).toEqual(["Launch"]);
    expect(screen.queryByRole("menuitem", { name: "New Space" })).toBeNull();
    expect(screen.queryByRole("link", { name: /^Team,/ })).toBeNull();
    expect(screen.queryByRole("link", { name: "Workspace settings" })).toBeNull();
  });
});

describe("WorkspaceGate: seen marks", () => {
  it("marks tasks seen on entering and on leaving at scope all, each followed by a list refresh", async () => {
    const refresh = vi.fn();
    renderWorkspace("/p/ab12cd34-big-idea/tasks?scope=all", { projects: [listed], refresh, screen: <Screen /> });
    await screen.findByTestId("screen");
    await waitFor(() => expect(refresh).toHaveBeenCalledTimes(1));
    fireEvent.click(screen.getAllByRole("link", { name: /^Chat/ })[0]!);
    await waitFor(() => expect(where().textContent).toBe("/p/ab12cd34-big-idea/chat?scope=all"));
    await waitFor(() => expect(refresh).toHaveBeenCalledTimes(2));
    fireEvent.click(screen.getAllByRole("link", { name: /^Home/ })[0]!);
    await waitFor(() => expect(where().textContent).toBe("/p/ab12cd34-big-idea/home?scope=all"));
    expect(seenPosts()).toEqual(["/projects/ab12cd34/seen/tasks", "/projects/ab12cd34/seen/tasks"]);
  });

  it.each(["/p/ab12cd34-big-idea/chat?scope=all", "/p/ab12cd34-big-idea/home", "/p/ab12cd34-big-idea/tasks?scope=5ace0000-0000-4000-8000-00000000000a"])(
    "marks nothing on %s",
    async (path) => {
      const view = renderWorkspace(path, { projects: [listed], screen: <Screen /> });
      await screen.findByTestId("screen");
      await waitFor(() => expect(calls.some((c) => c.path.endsWith("/spaces"))).toBe(true));
      view.unmount();
      // Requests go out in the order they were made: once this one is seen, a mark made on leaving would be too.
      await apiRequest("/after-leaving");
      expect(seenPosts()).toEqual([]);
    },
  );
});

describe("WorkspaceGate: when no workspace shows", () => {
  it("sends a signed-out visitor of a private workspace to sign in with the way back", async () => {
    fake.current.state = { status: "signedOut" };
    answerView = () => failure(401, "unauthorized");
    renderWorkspace("/p/ab12cd34/tasks?x=1", { screen: <Screen /> });
    await waitFor(() => expect(where().textContent).toBe("/signin?next=%2Fp%2Fab12cd34%2Ftasks%3Fx%3D1"));
    expect(where().dataset.how).toBe("REPLACE");
  });

  it("offers Try again when the service cannot be reached, and it loads again", async () => {
    answerView = () => "offline";
    renderWorkspace("/p/ab12cd34/home", { projects: [listed], screen: <Screen /> });
    expect(await screen.findByText("We couldn't reach Vorpin")).toBeTruthy();
    expect(screen.getByText("Check your connection and try again.")).toBeTruthy();
    answerView = () => json(bigIdea);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect((await screen.findByTestId("screen")).textContent).toBe("Big Idea");
    expect(viewLoads()).toHaveLength(2);
  });

  it("names the support address for a suspended workspace", async () => {
    answerView = () => failure(403, "suspended");
    renderWorkspace("/p/ab12cd34/home", { screen: <Screen /> });
    expect(await screen.findByText("This workspace is suspended")).toBeTruthy();
    expect(screen.getByText(/^Vorpin has closed it for now while we look into a report\. Write to \S+@\S+ if you think this is a mistake\.$/)).toBeTruthy();
  });

  it("lets a signed-in person switch accounts on a not-found workspace", async () => {
    answerView = () => failure(404, "not_found");
    renderWorkspace("/p/ab12cd34/home?x=1", { screen: <Screen /> });
    expect(await screen.findByText("We couldn't find that workspace")).toBeTruthy();
    expect(
      screen.getByText("Signed in as ann@vorpin.test. Switch or add the account invited to this workspace to reopen this link."),
    ).toBeTruthy();
    expect(screen.getByRole("menuitem", { name: "Add another account" })).toBeTruthy();
    expect(within(screen.getByRole("alert")).getByRole("link", { name: "Your workspaces" }).getAttribute("href")).toBe("/");
  });

  it("tells a signed-out visitor the link may be private when there is no answer of its workspace", async () => {
    fake.current.state = { status: "signedOut" };
    answerView = () => failure(500, "internal");
    renderWorkspace("/p/ab12cd34/home", { screen: <Screen /> });
    expect(await screen.findByText("It may be private, or the link is wrong. If someone invited you, sign in and open their link again.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Sign in" }).getAttribute("href")).toBe("/signin");
  });

  it("waits for the sign-in state before asking for the workspace", async () => {
    fake.current.state = { status: "loading" };
    const view = render(workspaceTree("/p/ab12cd34/home", { screen: <Screen /> }));
    expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy();
    expect(viewLoads()).toEqual([]);
    fake.current.state = { status: "signedIn", uid: "uid-ann", me };
    view.rerender(workspaceTree("/p/ab12cd34/home", { screen: <Screen /> }));
    await act(async () => {});
    expect((await screen.findByTestId("screen")).textContent).toBe("Big Idea");
  });
});

describe("useProject", () => {
  it("throws outside a workspace", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Screen />)).toThrow("useProject outside a workspace");
  });
});

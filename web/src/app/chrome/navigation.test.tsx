import { cleanup, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Link } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppFrame } from "./AppFrame.js";
import { type FakeAuth, fakeAuth, project, renderChrome, stubService, where } from "./testSupport.js";

const fake = vi.hoisted(() => ({ current: null as unknown as FakeAuth }));
vi.mock("../accounts/index.js", async (importOriginal) =>
  (await import("./testSupport.js")).accountsWith(() => fake.current, importOriginal as never),
);

configure({ asyncUtilTimeout: 10_000 });

const spaceOnly = project({
  short_id: "ab12cd34",
  name: "Café & Co — Team",
  main_access: false,
  sub_projects: [
    { id: "s-first", name: "Launch", color: "mint" },
    { id: "s-second", name: "Payroll", color: "vor" },
  ],
});
const member = project({ short_id: "5eed0b02", name: "Open Garden", sub_projects: [] });

let myTasks: () => unknown;

beforeEach(() => {
  localStorage.clear();
  fake.current = fakeAuth();
  myTasks = () => ({ tasks: [] });
  stubService((path) => (path === "/me/tasks" ? myTasks() : {}));
});
afterEach(cleanup);

function frame(path = "/", expanded = false) {
  if (expanded) localStorage.setItem("vorpin.sidebar.expanded.v2", "true");
  renderChrome(
    <AppFrame>
      <Link to="/p/ab12cd34-cafe-co-team/tasks?scope=s-first">go to tasks</Link>
    </AppFrame>,
    { path, projects: [spaceOnly, member] },
  );
}

describe("opening a workspace from the rail and the sidebar", { timeout: 30_000 }, () => {
  it.each([
    ["rail", false],
    ["sidebar", true],
  ])("in the %s, lands a person without the Main area on the first Space, keeping the section", async (_, expanded) => {
    frame("/", expanded);
    const nav = screen.getByRole("navigation", { name: expanded ? "Your workspaces and spaces" : "Your workspaces" });
    fireEvent.click(within(nav).getByRole("link", { name: /^Café & Co — Team/ }));
    expect(where()).toBe("/p/ab12cd34-cafe-co-team/home?scope=s-first");

    fireEvent.click(screen.getByRole("link", { name: "go to tasks" }));
    fireEvent.click(within(nav).getByRole("link", { name: /^Open Garden/ }));
    expect(where()).toBe("/p/5eed0b02-open-garden/tasks?scope=all");
  });
});

describe("the sidebar", { timeout: 30_000 }, () => {
  it("switches with the rail and remembers the choice", () => {
    frame();
    const toggle = screen.getByRole("button", { name: "Expand workspace sidebar" });
    expect(toggle.getAttribute("title")).toBe("Show workspaces and Spaces");
    fireEvent.click(toggle);
    expect(screen.getByRole("navigation", { name: "Your workspaces and spaces" })).toBeTruthy();
    expect(localStorage.getItem("vorpin.sidebar.expanded.v2")).toBe("true");
    const collapse = screen.getByRole("button", { name: "Collapse workspace sidebar" });
    expect(collapse.getAttribute("title")).toBe("Compact sidebar");
    fireEvent.click(collapse);
    expect(localStorage.getItem("vorpin.sidebar.expanded.v2")).toBe("false");
  });

  it("unfolds the workspace of the page by itself and keeps other folds per person", () => {
    frame("/p/ab12cd34/chat", true);
    expect(screen.getByRole("button", { name: "Collapse spaces in Café & Co — Team" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "Launch" }).getAttribute("href")).toBe("/p/ab12cd34-cafe-co-team/chat?scope=s-first");
    expect(screen.getByRole("link", { name: "All spaces" }).getAttribute("href")).toBe("/p/ab12cd34-cafe-co-team/spaces");

    fireEvent.click(screen.getByRole("button", { name: "Expand spaces in Open Garden" }));
    expect(screen.getByRole("link", { name: "Create a space" }).getAttribute("href")).toBe("/p/5eed0b02-open-garden/spaces");
    expect(JSON.parse(localStorage.getItem("vorpin.space-navigation.p_ann")!)).toEqual(["5eed0b02"]);
  });
});

describe("favourites", { timeout: 30_000 }, () => {
  it("lists favourite Spaces of every workspace at the current section, with their unread counts", () => {
    localStorage.setItem("vorpin.sidebar.expanded.v2", "true");
    const starred = project({
      short_id: "5eed0a01",
      name: "Harbor Lights Studio",
      sub_projects: [
        { id: "s-launch", name: "Launch", color: "mint", favourite: true, unread: 3 },
        { id: "s-other", name: "Other", color: "vor" },
      ],
    });
    renderChrome(<AppFrame />, { path: "/p/ab12cd34/files?scope=s-first", projects: [spaceOnly, starred] });
    const group = screen.getByRole("region", { name: "Favourites" });
    const links = within(group).getAllByRole("link");
    expect(links.map((a) => a.getAttribute("href"))).toEqual(["/p/5eed0a01-harbor-lights-studio/files?scope=s-launch"]);
    // The badge shows the count; the link's name says what it counts.
    expect(within(group).getByRole("link", { name: /^Launch\s*, 3 unread messages$/ })).toBeTruthy();
  });
});

describe("the count of my tasks", { timeout: 30_000 }, () => {
  it.each<[string, () => unknown, string]>([
    ["none", () => ({ tasks: [] }), "My tasks, none open"],
    ["some", () => ({ tasks: [{}, {}, {}] }), "My tasks, 3 open"],
    [
      "a failed load",
      () => {
        throw new TypeError("Failed to fetch");
      },
      "My tasks, count not available",
    ],
  ])("labels the rail's link for %s", async (_, answer, label) => {
    myTasks = answer;
    frame();
    expect(screen.getByRole("link", { name: "My tasks, loading the count" })).toBeTruthy();
    expect(await screen.findByRole("link", { name: label })).toBeTruthy();
  });

  it("shows 99+ above 99 and loads again when the path changes", async () => {
    let calls = 0;
    myTasks = () => ({ tasks: Array.from({ length: 99 + calls++ }, () => ({})) });
    frame("/", true);
    const link = await screen.findByRole("link", { name: "My tasks, 99 open" });
    expect(link.textContent).toContain("99");
    fireEvent.click(screen.getByRole("link", { name: "go to tasks" }));
    await waitFor(() => expect(screen.getByRole("link", { name: "My tasks, 100 open" }).textContent).toContain("99+"));
  });
});

describe("the account button", { timeout: 30_000 }, () => {
  it("opens the account menu returning to this page, and marks news in another account", () => {
    frame("/p/ab12cd34/chat?scope=s-first");
    const buttons = () => screen.getAllByRole("button", { name: /^Your account/ });
    expect(buttons().map((b) => b.getAttribute("aria-label"))).toEqual(["Your account", "Your account"]);
    fireEvent.click(buttons()[0]!);
    expect(within(screen.getByRole("dialog", { name: "Your account" })).getByText("Accounts, back to /p/ab12cd34/chat?scope=s-first")).toBeTruthy();
    cleanup();

    fake.current.others = [{ slot: 1, name: "Bo", email: "bo@vorpin.test", unread: 2 }];
    frame();
    expect(buttons()[0]!.getAttribute("aria-label")).toBe("Your account. Something new in another account");
  });
});

describe("the account button's own availability", { timeout: 30_000 }, () => {
  it("shows the person's own availability, read again when it changes", async () => {
    let status = "away";
    stubService((path) =>
      path === "/me/availability" ? { availability: { status, since: "2030-01-02T09:00:00.000Z", ends_at: null, in_call_until: null } } : path === "/me/tasks" ? { tasks: [] } : {},
    );
    frame();
    const button = () => screen.getAllByRole("button", { name: /^Your account/ })[0]!;
    await waitFor(() => expect(button().querySelector(".avatar-badge-away")).not.toBeNull());
    status = "out_of_office";
    window.dispatchEvent(new Event("vorpin.availability"));
    await waitFor(() => expect(button().querySelector(".avatar-badge-out_of_office")).not.toBeNull());
  });
});

describe("the frame in a call window", () => {
  it("shows the screen alone, full-window and dark", () => {
    window.name = "vorpin-call-m1";
    try {
      frame();
      expect(screen.queryByRole("navigation")).toBeNull();
      expect(screen.getByRole("link", { name: "go to tasks" }).closest(".call-window-frame.dark-palette")).not.toBeNull();
    } finally {
      window.name = "";
    }
  });
});

describe("the frame's own links", () => {
  it.each([
    ["rail", false],
    ["sidebar", true],
  ])("in the %s, lead only to screens the route table has", (_, expanded) => {
    if (expanded) localStorage.setItem("vorpin.sidebar.expanded.v2", "true");
    renderChrome(<AppFrame>page</AppFrame>, { projects: [member], routes: [{ path: "/discover" }] });
    const nav = screen.getByRole("navigation", { name: expanded ? "Your workspaces and spaces" : "Your workspaces" });
    expect(within(nav).getByRole("link", { name: /Discover/ })).toBeTruthy();
    expect(within(nav).queryByRole("link", { name: /My tasks/ })).toBeNull();
    expect(within(nav).queryByRole("link", { name: "New workspace" })).toBeNull();
  });
});

import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GlobalHeader } from "./GlobalHeader.js";
import { PhoneTabBar } from "./PhoneTabBar.js";
import { type FakeAuth, fakeAuth, project, renderChrome, where } from "./testSupport.js";
import { WorkspaceHeader } from "./WorkspaceHeader.js";
import { VisibilityLabel, WorkspaceTile } from "./WorkspaceTile.js";

const fake = vi.hoisted(() => ({ current: null as unknown as FakeAuth }));
vi.mock("../accounts/index.js", async (importOriginal) =>
  (await import("./testSupport.js")).accountsWith(() => fake.current, importOriginal as never),
);

const spaces = [
  { id: "s1", name: "Launch", color: "mint" },
  { id: "s2", name: "Payroll", color: "vor" },
];
const studio = project({ id: "w-studio", short_id: "5eed0a01", name: "Harbor Lights Studio", sub_projects: spaces, main_space_name: "Studio floor", unread_count: 4, new_tasks: 2 });
const spaceOnly = project({ id: "w-cafe", short_id: "ab12cd34", name: "Café & Co — Team", main_access: false, sub_projects: spaces });

beforeEach(() => {
  localStorage.clear();
  fake.current = fakeAuth();
});
afterEach(cleanup);

const remember = (value: object) => localStorage.setItem("vorpin.navigation.p_ann", JSON.stringify(value));
const switchButton = () => screen.getByRole("button", { name: /^Switch Space: / });
const choices = () => screen.getAllByRole("menuitemradio").map((i) => i.textContent);
const sectionHref = (label: string) => within(screen.getByRole("navigation", { name: "Parts of this workspace" })).getByRole("link", { name: new RegExp("^" + label) }).getAttribute("href");

describe("GlobalHeader", () => {
  it("offers the workspace last visited, in the Space last visited", () => {
    remember({ project: "w-cafe", scope: "s2" });
    renderChrome(<GlobalHeader />, { projects: [studio, spaceOnly] });
    expect(screen.getByText("Café & Co — Team /")).toBeTruthy();
    expect(switchButton().getAttribute("aria-label")).toBe("Switch Space: Payroll");
    fireEvent.click(switchButton());
    expect(choices()).toEqual(["Launch", "Payroll"]);
    expect(sectionHref("Tasks")).toBe("/p/ab12cd34-cafe-co-team/tasks?scope=s2");
  });

  it("starts a Space-only member in the first Space when nothing usable is stored", () => {
    remember({ project: "w-cafe", scope: "all" });
    renderChrome(<GlobalHeader />, { projects: [spaceOnly] });
    expect(switchButton().getAttribute("aria-label")).toBe("Switch Space: Launch");
  });

  it("prefers a workspace with the Main area, with Everything, its Main area and the Spaces", () => {
    renderChrome(<GlobalHeader />, { projects: [spaceOnly, studio] });
    expect(screen.getByText("Harbor Lights Studio /")).toBeTruthy();
    expect(switchButton().getAttribute("aria-label")).toBe("Switch Space: Everything");
    expect(sectionHref("Chat")).toBe("/p/5eed0a01-harbor-lights-studio/chat?scope=all");
    expect(within(screen.getByRole("navigation")).getByRole("link", { name: "Chat, 4 unread" })).toBeTruthy();
    fireEvent.click(switchButton());
    expect(choices()).toEqual(["Everything", "Studio floor", "Launch", "Payroll"]);
    fireEvent.click(screen.getByRole("menuitemradio", { name: "Studio floor" }));
    expect(where()).toBe("/p/5eed0a01-harbor-lights-studio/home?scope=main");
  });

  it("shows badges only for the whole workspace, and browsing goes to the Spaces page", () => {
    remember({ project: "w-studio", scope: "main" });
    renderChrome(<GlobalHeader />, { projects: [studio] });
    expect(within(screen.getByRole("navigation")).getByRole("link", { name: "Chat" })).toBeTruthy();
    fireEvent.click(switchButton());
    fireEvent.click(screen.getByRole("menuitem", { name: "Browse Spaces" }));
    expect(where()).toBe("/p/5eed0a01-harbor-lights-studio/spaces");
  });

  it("without workspaces links to the list", () => {
    renderChrome(<GlobalHeader />);
    expect(screen.getByRole("link", { name: "Your workspaces" }).getAttribute("href")).toBe("/projects");
    expect(screen.getByRole("button", { name: "Expand workspace sidebar" })).toBeTruthy();
  });
});

describe("WorkspaceHeader", () => {
  const hrefFor = (s: string) => "/p/ab12cd34/" + s + "?scope=s1";

  it("names the workspace with its visibility and marks the active section", () => {
    renderChrome(<WorkspaceHeader name="Open Garden" visibility="public" active="tasks" hrefFor={hrefFor} counts={{ chat: 2, tasks: 0 }} />);
    expect(screen.getByRole("heading", { name: "Open Garden" })).toBeTruthy();
    expect(screen.getByText("Public")).toBeTruthy();
    const nav = screen.getByRole("navigation", { name: "Parts of this workspace" });
    expect(within(nav).getAllByRole("link").map((a) => a.textContent)).toEqual(["Home", "Chat2, 2 unread", "Meetings", "Whiteboard", "Tasks", "Time", "Files"]);
    expect(within(nav).getByRole("link", { name: "Tasks" }).getAttribute("aria-current")).toBe("page");
  });

  it.each([
    [true, "link"],
    [false, "text"],
  ])("inside a Space, with Main access %s, shows the way out as a %s", (mainAccess, kind) => {
    renderChrome(
      <WorkspaceHeader
        name="Café & Co — Team"
        active="chat"
        hrefFor={hrefFor}
        mainAccess={mainAccess}
        context={{ name: "Launch", color: "mint", exitHref: "/p/ab12cd34/chat" }}
      />,
    );
    expect(screen.getByText("Launch")).toBeTruthy();
    expect(screen.getByText("Space")).toBeTruthy();
    const out = screen.queryByRole("link", { name: "Café & Co — Team /" });
    if (kind === "link") expect(out!.getAttribute("href")).toBe("/p/ab12cd34/chat");
    else expect(out).toBeNull();
  });
});

describe("small pieces", () => {
  it("tab bar uses the short labels", () => {
    renderChrome(<PhoneTabBar active="meetings" hrefFor={(s) => "/" + s} counts={{ meetings: 120 }} />);
    const links = within(screen.getByRole("navigation", { name: "Parts of this workspace" })).getAllByRole("link");
    expect(links.map((a) => a.textContent)).toEqual(["Home", "Chat", "Meet99+, 120 new", "Board", "Tasks", "Time", "Files"]);
    expect(links[2]!.getAttribute("aria-current")).toBe("page");
  });

  it.each([
    ["private", undefined, "Private"],
    ["public", "12 people", "Public · 12 people"],
  ])("visibility %s with %s reads %s", (visibility, extra, text) => {
    renderChrome(<VisibilityLabel visibility={visibility} extra={extra} />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("tiles scale their initials with their size", () => {
    const { container } = renderChrome(<WorkspaceTile initials="HL" size={40} current />);
    const tile = container.querySelector<HTMLElement>(".workspace-tile")!;
    expect([tile.style.width, tile.style.fontSize, tile.className.includes("is-current")]).toEqual(["40px", "14px", true]);
  });
});

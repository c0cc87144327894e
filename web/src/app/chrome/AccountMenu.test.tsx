import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, Navigate, Route, type RouteObject, createRoutesFromChildren, useNavigate } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OPEN_FEEDBACK_EVENT } from "../sync/index.js";
import { ToastProvider } from "../ui/index.js";
import { AccountMenu } from "./AccountMenu.js";
import { makerCredit } from "./maker.js";
import { OpenTargetsContext, type PanelName, routeExists } from "./openTargets.js";
import { type FakeAuth, fakeAuth, stubService, Where, where } from "./testSupport.js";

const fake = vi.hoisted(() => ({ current: null as unknown as FakeAuth }));
vi.mock("../accounts/index.js", async (importOriginal) => {
  const real = await (await import("./testSupport.js")).accountsWith(() => fake.current, importOriginal as never);
  // The account part shows what the menu hands it, in its order.
  return {
    ...real,
    AccountMenuAccounts: ({ availability, children, footer }: { availability?: ReactNode; children?: ReactNode; footer?: ReactNode }) => (
      <>
        {availability}
        {children}
        {footer}
      </>
    ),
  };
});

configure({ asyncUtilTimeout: 10_000 });

// A route table of the app's shape: its own screens, a nested workspace route and the catch-all.
function table(...paths: string[]): RouteObject[] {
  return createRoutesFromChildren(
    <>
      <Route path="/" element={null} />
      {paths.map((path) => (
        <Route key={path} path={path} element={null} />
      ))}
      <Route path="/p/:ref" element={null}>
        <Route path="chat" element={null} />
        <Route path="*" element={null} />
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </>,
  );
}

let staff: () => unknown;
let seen: string[];

beforeEach(() => {
  fake.current = fakeAuth();
  staff = () => ({ staff: true });
  seen = stubService((path) => (path === "/admin/me" ? staff() : path === "/me/availability" ? { availability: null } : {}));
});
afterEach(cleanup);

function RoutedMenu({ onDone }: { onDone(): void }) {
  const navigate = useNavigate();
  return <AccountMenu returnPath="/p/ab12/chat" navigate={(path) => void navigate(path)} onDone={onDone} />;
}

function menu(routes: RouteObject[], panels: PanelName[] = [], onDone = vi.fn()) {
  render(
    <ToastProvider>
      <OpenTargetsContext.Provider value={{ routes, panels: new Set(panels) }}>
        <MemoryRouter initialEntries={["/p/ab12/chat"]}>
          <RoutedMenu onDone={onDone} />
          <Where />
        </MemoryRouter>
      </OpenTargetsContext.Provider>
    </ToastProvider>,
  );
  return { onDone };
}

const entries = () => screen.queryAllByRole("menuitem").map((item) => item.textContent);

describe("routeExists", () => {
  it.each([
    ["/files", true],
    ["/account?tab=keys", true],
    ["/admin", false],
    ["/nowhere", false],
    ["/p/ab12/chat", true],
    // A workspace section that has not landed falls to the workspace's own catch-all.
    ["/p/ab12/people/u1", false],
  ])("%s: %s", (path, found) => {
    expect(routeExists(table("/files", "/account"), path)).toBe(found);
  });

  it("offers a tab of a screen in tabs only once that tab exists", () => {
    const tabs = { "/account": ["keys"] };
    expect(["/account?tab=keys", "/account?tab=alerts", "/account", "/files?tab=x"].map((p) => routeExists(table("/files", "/account"), p, tabs))).toEqual([
      true, false, true, true,
    ]);
  });
});

describe("AccountMenu", () => {
  it("lists only what the app can open: none of the later screens without their routes", async () => {
    menu(table());
    expect(await screen.findByRole("combobox", { name: "Your availability" })).toBeTruthy();
    expect(entries()).toEqual([]);
    // Nothing asks who is staff while there is no staff screen to offer.
    expect(seen).not.toContain("/admin/me");
  });

  it("lights entries up as their routes and the feedback panel exist, in the menu's order", async () => {
    menu(table("/files", "/account", "/admin"), ["feedback"]);
    await waitFor(() => expect(entries()).toContain("Staff tools"));
    expect(entries()).toEqual([
      "Feedback",
      "My Files and transfers",
      "Notifications and sounds",
      "Calendars",
      "AI keys",
      "Account settings",
      "Staff tools",
    ]);
  });

  it.each([
    ["not staff", () => ({ staff: false })],
    ["a failed check", () => new Response("{}", { status: 500 })],
  ])("leaves Staff tools out for %s", async (_, answer) => {
    staff = answer;
    menu(table("/account", "/admin"));
    await waitFor(() => expect(seen).toContain("/admin/me"));
    await screen.findByText("Account settings");
    expect(entries()).not.toContain("Staff tools");
  });

  it("opens an entry's path and closes, and Feedback opens the panel for the tab's account", async () => {
    const opened: unknown[] = [];
    const onOpen = (event: Event) => opened.push((event as CustomEvent).detail);
    window.addEventListener(OPEN_FEEDBACK_EVENT, onOpen);
    try {
      const { onDone } = menu(table("/account"), ["feedback"]);
      fireEvent.click(await screen.findByRole("menuitem", { name: "Notifications and sounds" }));
      expect(where()).toBe("/account?tab=alerts");
      fireEvent.click(screen.getByRole("menuitem", { name: "Feedback" }));
      expect(opened).toEqual([{ account: "uid-ann" }]);
      expect(onDone).toHaveBeenCalledTimes(2);
    } finally {
      window.removeEventListener(OPEN_FEEDBACK_EVENT, onOpen);
    }
  });

  it("ends with the maker's credit, opened outside the app", async () => {
    menu(table());
    const credit = await screen.findByRole("link", { name: "Made by Vorpin" });
    expect(credit.getAttribute("href")).toBe("https://vorpin.io/");
    expect(credit.getAttribute("rel")).toBe("noopener noreferrer");
    expect(within(document.body).getAllByRole("link").at(-1)).toBe(credit);
  });
});

describe("makerCredit", () => {
  it.each([
    ["Vorpin", "https://vorpin.io", { name: "Vorpin", url: "https://vorpin.io/" }],
    ["", "https://vorpin.io", null],
    ["Vorpin", "", null],
    ["Vorpin", "javascript:alert(1)", null],
    ["Vorpin", "not a url", null],
  ])("%j at %j", (name, url, credit) => {
    expect(makerCredit(name, url)).toEqual(credit);
  });
});

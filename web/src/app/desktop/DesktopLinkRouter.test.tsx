import { cleanup, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DesktopLinkRouter } from "./DesktopLinkRouter.js";
import { type FakeShell, installFakeShell } from "./fakeShell.js";

vi.mock("../bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/ipc.js")>()),
  isShell: () => true,
}));

const TASK = "3f2b8c1e-0000-4000-8000-000000000001";
const RAISE = ["plugin:window|show", "plugin:window|unminimize", "plugin:window|set_focus"];

let shell: FakeShell;
beforeEach(() => {
  sessionStorage.clear();
  shell = installFakeShell();
  shell.handle("plugin:deep-link|get_current", () => null);
});
afterEach(() => {
  cleanup();
  delete (globalThis.__VORPIN__ as { label?: string }).label;
});

function mount() {
  const navigate = vi.fn();
  const load = vi.fn();
  const view = render(<DesktopLinkRouter navigate={navigate} load={load} />);
  return { navigate, load, view };
}

const raised = () => shell.names().filter((name) => RAISE.includes(name));

describe("DesktopLinkRouter deep links", () => {
  it("opens a link event's path with only the allowed query, after raising the window", async () => {
    const { navigate, load } = mount();
    await waitFor(() => expect(shell.names()).toContain("plugin:event|listen"));
    shell.emit("deep-link://new-url", [`vorpin://open/p/ab12cd34-team/tasks?task=${TASK}&foo=1`]);
    await waitFor(() => expect(navigate).toHaveBeenCalledWith(`/p/ab12cd34-team/tasks?task=${TASK}`));
    expect(raised()).toEqual(RAISE);
    expect(load).not.toHaveBeenCalled();
  });

  it.each(["vorpin://open/admin", "vorpin://other/p/x"])("ignores %s entirely", async (link) => {
    const { navigate, load } = mount();
    await waitFor(() => expect(shell.names()).toContain("plugin:event|listen"));
    shell.emit("deep-link://new-url", [link]);
    // A later good link proves the bad one was handled, and handled as nothing.
    shell.emit("deep-link://new-url", ["vorpin://open/projects"]);
    await waitFor(() => expect(navigate).toHaveBeenCalledTimes(1));
    expect(navigate).toHaveBeenCalledWith("/projects");
    expect(raised()).toEqual(RAISE);
    expect(load).not.toHaveBeenCalled();
  });

  it("opens the start link, and loads a path with an account as a full page", async () => {
    shell.handle("plugin:deep-link|get_current", () => ["vorpin://open/p/ab12/chat?account=person-7"]);
    const { navigate, load } = mount();
    await waitFor(() => expect(load).toHaveBeenCalledWith("/p/ab12/chat?account=person-7"));
    expect(navigate).not.toHaveBeenCalled();
  });

  it("takes the start link once: later moves and later pages of the window leave it alone", async () => {
    shell.handle("plugin:deep-link|get_current", () => ["vorpin://open/invite/tok-1"]);
    const { navigate, load, view } = mount();
    await waitFor(() => expect(navigate).toHaveBeenCalledWith("/invite/tok-1"));
    // A router gives a new navigate function after every move.
    const after = vi.fn();
    view.rerender(<DesktopLinkRouter navigate={after} load={load} />);
    shell.emit("deep-link://new-url", ["vorpin://open/projects"]);
    await waitFor(() => expect(after).toHaveBeenCalledWith("/projects"));
    view.unmount();
    // The window's next page (a reload, an account switch) reads no start link.
    const next = mount();
    await waitFor(() => expect(shell.names().filter((n) => n === "plugin:event|listen").length).toBeGreaterThan(1));
    expect(shell.names().filter((n) => n === "plugin:deep-link|get_current")).toHaveLength(1);
    expect(navigate).toHaveBeenCalledTimes(1);
    expect(after).toHaveBeenCalledTimes(1);
    expect(next.navigate).not.toHaveBeenCalled();
  });

  it("opens a clicked alert's path, and the root for an unusable one", async () => {
    const { navigate } = mount();
    await waitFor(() => expect(shell.names()).toContain("plugin:notification|register_listener"));
    shell.emit("notification://action-performed", { notification: { extra: { path: `/p/ab12/tasks?task=${TASK}` } } });
    shell.emit("notification://action-performed", { notification: { extra: { path: "/admin" } } });
    shell.emit("notification://action-performed", { notification: {} });
    await waitFor(() => expect(navigate).toHaveBeenCalledTimes(3));
    expect(navigate.mock.calls).toEqual([[`/p/ab12/tasks?task=${TASK}`], ["/"], ["/"]]);
  });

  it("takes no deep links or alert clicks in a call window, and stops listening on unmount", async () => {
    (globalThis.__VORPIN__ as { label?: string }).label = "call-a-m";
    const { navigate, view } = mount();
    shell.emit("deep-link://new-url", ["vorpin://open/projects"]);
    expect(shell.names()).not.toContain("plugin:deep-link|get_current");
    view.unmount();
    cleanup();
    (globalThis.__VORPIN__ as { label?: string }).label = "main";
    const again = mount();
    await waitFor(() => expect(shell.names()).toContain("plugin:event|listen"));
    again.view.unmount();
    await waitFor(() => expect(shell.names()).toContain("plugin:event|unlisten"));
    shell.emit("deep-link://new-url", ["vorpin://open/projects"]);
    expect(navigate).not.toHaveBeenCalled();
    expect(again.navigate).not.toHaveBeenCalled();
  });
});

describe("DesktopLinkRouter link clicks", () => {
  function click(href: string, attrs: Record<string, string> = {}) {
    const a = document.body.appendChild(document.createElement("a"));
    a.href = href;
    for (const [k, v] of Object.entries(attrs)) a.setAttribute(k, v);
    const inner = a.appendChild(document.createElement("span"));
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    inner.dispatchEvent(event);
    a.remove();
    return event;
  }

  it("opens same-origin app links in the app and outside links with open_external", async () => {
    (globalThis.__VORPIN__ as { label?: string }).label = "call-a-m";
    const { navigate } = mount();
    const inApp = click(`${location.origin}/p/ab12/tasks?task=t1&x=2`);
    const outside = click("https://elsewhere.test/doc?a=1");
    const mail = click("mailto:x@elsewhere.test");
    const download = click("https://elsewhere.test/file.zip", { download: "" });
    const ftp = click("ftp://elsewhere.test/f");
    const sameOriginOther = click(`${location.origin}/settings`);
    expect([inApp, outside, mail].map((e) => e.defaultPrevented)).toEqual([true, true, true]);
    expect([download, ftp, sameOriginOther].map((e) => e.defaultPrevented)).toEqual([false, false, false]);
    await waitFor(() => expect(navigate).toHaveBeenCalledWith("/p/ab12/tasks?task=t1"));
    await waitFor(() => expect(shell.argsOf("open_external")).toHaveLength(2));
    expect(shell.argsOf("open_external")).toEqual([
      { url: "https://elsewhere.test/doc?a=1" },
      { url: "mailto:x@elsewhere.test" },
    ]);
  });
});

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ContextMenuHost } from "./ContextMenuHost";
import { type ContextAction, openContextMenu } from "./contextMenu";
import { ToastProvider } from "./toast";

afterEach(cleanup);

function setup(actions: ContextAction[]) {
  render(
    <ToastProvider>
      <button
        onContextMenu={(event) => openContextMenu(event, actions)}
      >
        Message
      </button>
      <input aria-label="Draft" onContextMenu={(event) => openContextMenu(event, actions)} />
      <ContextMenuHost />
    </ToastProvider>,
  );
  const source = screen.getByRole("button", { name: "Message" });
  source.focus();
  return source;
}

const openAt = (el: Element) => fireEvent.contextMenu(el, { clientX: 40, clientY: 50 });

describe("context menu", () => {
  it("opens the Actions menu at the pointer with its first enabled item focused", () => {
    const source = setup([
      { label: "Reply", run: () => {}, disabled: true },
      { label: "Copy", run: () => {} },
    ]);
    const notPrevented = openAt(source);
    expect(notPrevented).toBe(false);
    const menu = screen.getByRole("menu", { name: "Actions" });
    expect(menu.style.left).toBe("40px");
    expect(menu.style.top).toBe("50px");
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Copy" }));
  });

  it("leaves the browser's menu alone in inputs", () => {
    setup([{ label: "Copy", run: () => {} }]);
    expect(openAt(screen.getByRole("textbox", { name: "Draft" }))).toBe(true);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes before running the chosen action", () => {
    let menuDuringRun: Element | null = document.body;
    const source = setup([{ label: "Forward", run: () => void (menuDuringRun = document.querySelector(".context-menu")) }]);
    openAt(source);
    fireEvent.click(screen.getByRole("menuitem", { name: "Forward" }));
    expect(menuDuringRun).toBeNull();
    expect(document.activeElement).toBe(source);
  });

  it.each([
    ["throws", () => {
      throw new Error("nope");
    }],
    ["rejects", () => Promise.reject(new Error("nope"))],
  ])("an action that %s is reported by toast", async (_, run) => {
    const source = setup([{ label: "Pin", run }]);
    openAt(source);
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Pin" })));
    expect(screen.getByRole("status").textContent).toBe("Could not complete that action. Try again.");
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(document.activeElement!, { key: "Escape" })],
    ["Tab", () => fireEvent.keyDown(document.activeElement!, { key: "Tab" })],
    ["a press outside", () => fireEvent.pointerDown(document.body)],
    ["scrolling", () => fireEvent.scroll(window)],
    ["resizing", () => fireEvent(window, new Event("resize"))],
    ["window blur", () => fireEvent(window, new Event("blur"))],
  ])("closes on %s", (_, act) => {
    const source = setup([{ label: "Copy", run: () => {} }]);
    openAt(source);
    act();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("returns focus on Escape and moves with the arrow keys", () => {
    const source = setup([
      { label: "One", run: () => {} },
      { label: "Two", run: () => {} },
      { label: "Three", run: () => {} },
    ]);
    openAt(source);
    const keyDown = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    keyDown("ArrowDown");
    expect(document.activeElement?.textContent).toBe("Two");
    keyDown("End");
    expect(document.activeElement?.textContent).toBe("Three");
    keyDown("ArrowDown");
    expect(document.activeElement?.textContent).toBe("One");
    keyDown("ArrowUp");
    expect(document.activeElement?.textContent).toBe("Three");
    keyDown("Home");
    expect(document.activeElement?.textContent).toBe("One");
    keyDown("Escape");
    expect(document.activeElement).toBe(source);
  });

  it("stays 8 px inside the window and above the status bar", () => {
    document.documentElement.style.setProperty("--desktop-status-height", "28px");
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 200, 100));
    const source = setup([{ label: "Copy", run: () => {} }]);
    fireEvent.contextMenu(source, { clientX: window.innerWidth - 10, clientY: window.innerHeight - 10 });
    const menu = screen.getByRole("menu");
    expect(menu.style.left).toBe(`${window.innerWidth - 200 - 8}px`);
    expect(menu.style.top).toBe(`${window.innerHeight - 28 - 100 - 8}px`);
    rect.mockRestore();
    document.documentElement.style.removeProperty("--desktop-status-height");
  });
});

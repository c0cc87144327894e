import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openExternal } from "./external.js";
import { type FakeShell, installFakeShell } from "./fakeShell.js";
import { FOREGROUND_POPUPS_EVENT, foregroundPopupsEnabled, setForegroundPopups } from "./popups.js";
import { applyDesktopStatusHeight, isDesktopShell, windowLabel } from "./shell.js";

vi.mock("../bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/ipc.js")>()),
  isShell: () => true,
}));

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  localStorage.clear();
});
afterEach(() => {
  delete (globalThis.__VORPIN__ as { label?: string }).label;
});

describe("inside the shell", () => {
  it("reserves the status bar height and knows its window", () => {
    expect(isDesktopShell).toBe(true);
    applyDesktopStatusHeight();
    expect(document.documentElement.style.getPropertyValue("--desktop-status-height")).toBe("28px");
    expect(windowLabel()).toBe("main");
    (globalThis.__VORPIN__ as { label?: string }).label = "call-a-m";
    expect(windowLabel()).toBe("call-a-m");
  });

  it("opens outside links through open_external and swallows its refusal", async () => {
    const open = vi.spyOn(window, "open");
    shell.handle("open_external", () => {
      throw "This link cannot be opened";
    });
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    openExternal("file:///etc/passwd");
    await vi.waitFor(() => expect(shell.argsOf("open_external")).toEqual([{ url: "file:///etc/passwd" }]));
    await new Promise((resolve) => setTimeout(resolve, 0));
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
    expect(open).not.toHaveBeenCalled();
  });
});

describe("foreground pop-ups", () => {
  it("are on unless stored off, per account, and announce each change", () => {
    const seen: unknown[] = [];
    const onChange = (event: Event) => seen.push((event as CustomEvent).detail);
    window.addEventListener(FOREGROUND_POPUPS_EVENT, onChange);
    expect(foregroundPopupsEnabled("a1")).toBe(true);
    setForegroundPopups("a1", false);
    expect(foregroundPopupsEnabled("a1")).toBe(false);
    expect(foregroundPopupsEnabled("a2")).toBe(true);
    expect(localStorage.getItem("vorpin.foregroundPopups.a1")).toBe("off");
    setForegroundPopups("a1", true);
    expect(localStorage.getItem("vorpin.foregroundPopups.a1")).toBe("on");
    expect(foregroundPopupsEnabled("a1")).toBe(true);
    window.removeEventListener(FOREGROUND_POPUPS_EVENT, onChange);
    expect(seen).toEqual([
      { account: "a1", on: false },
      { account: "a1", on: true },
    ]);
  });

  it("still announces the change when storage refuses the write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const onChange = vi.fn();
    window.addEventListener(FOREGROUND_POPUPS_EVENT, onChange);
    expect(() => setForegroundPopups("a1", false)).not.toThrow();
    window.removeEventListener(FOREGROUND_POPUPS_EVENT, onChange);
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});

import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../ui/index.js";
import { DesktopZoom } from "./DesktopZoom.js";
import { type FakeShell, installFakeShell } from "./fakeShell.js";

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
  cleanup();
  history.replaceState(null, "", "/");
});

const zooms = () => shell.argsOf("plugin:webview|set_zoom").map((args) => (args as { value: number }).value);
const toastText = () => screen.getByRole("status").textContent;

function press(key: string, init: KeyboardEventInit = { ctrlKey: true }) {
  const event = new KeyboardEvent("keydown", { key, cancelable: true, bubbles: true, ...init });
  document.body.dispatchEvent(event);
  return event;
}

async function mount(stored: string | null, personId: string | null = "p1") {
  if (stored !== null) localStorage.setItem("vorpin.desktop-zoom.p1", stored);
  render(
    <ToastProvider>
      <DesktopZoom personId={personId} />
    </ToastProvider>,
  );
  if (personId !== null) await waitFor(() => expect(zooms()).toHaveLength(1));
}

describe("DesktopZoom", () => {
  it.each([
    ["1.5", 1.5],
    ["0.5", 0.5],
    ["2", 2],
    ["2.1", 1],
    ["0.4", 1],
    ["\"1.5\"", 1],
    ["not json", 1],
  ])("applies the stored factor %s as %d at sign-in", async (stored, applied) => {
    await mount(stored);
    expect(zooms()).toEqual([applied]);
  });

  it.each<[string, string, number, string]>([
    ["2", "+", 2, "View size 200%"],
    ["0.6", "-", 0.5, "View size 50%"],
    ["1.5", "0", 1, "View size 100%"],
    ["1", "=", 1.1, "View size 110%"],
    ["0.7", "+", 0.8, "View size 80%"],
  ])("from %s, Ctrl %s gives %d", async (stored, key, factor, text) => {
    await mount(stored);
    expect(press(key).defaultPrevented).toBe(true);
    await waitFor(() => expect(toastText()).toBe(text));
    expect(zooms().at(-1)).toBe(factor);
    expect(localStorage.getItem("vorpin.desktop-zoom.p1")).toBe(String(factor));
  });

  it("applies quick presses in order, each from the last", async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    shell.handle("plugin:webview|set_zoom", () => gate);
    await mount(null, null);
    press("+", { metaKey: true });
    press("+", { metaKey: true });
    press("-", { ctrlKey: true });
    press("+", { ctrlKey: true });
    release();
    await waitFor(() => expect(zooms()).toEqual([1.1, 1.2, 1.1, 1.2]));
    await waitFor(() => expect(toastText()).toBe("View size 120%"));
    // Signed out: nothing is stored for anyone.
    expect(localStorage.length).toBe(0);
  });

  it("leaves other keys, taken keys and whiteboard pages alone", async () => {
    await mount("1");
    const ignored = [
      press("+", {}),
      press("+", { ctrlKey: true, altKey: true }),
      press("1", { ctrlKey: true }),
    ];
    const taken = new KeyboardEvent("keydown", { key: "+", ctrlKey: true, cancelable: true });
    taken.preventDefault();
    window.dispatchEvent(taken);
    history.replaceState(null, "", "/p/ab12/board/b1");
    ignored.push(press("-"));
    expect(ignored.map((e) => e.defaultPrevented)).toEqual([false, false, false, false]);
    history.replaceState(null, "", "/p/ab12/boards");
    press("-");
    await waitFor(() => expect(zooms()).toEqual([1, 0.9]));
  });

  it("says so when the view size cannot change, and keeps the stored factor", async () => {
    await mount("1.2");
    shell.handle("plugin:webview|set_zoom", () => {
      throw "invalid args";
    });
    press("+");
    await waitFor(() => expect(toastText()).toBe("Could not change the view size. Try again."));
    expect(localStorage.getItem("vorpin.desktop-zoom.p1")).toBe("1.2");
    shell.handle("plugin:webview|set_zoom", () => null);
    press("+");
    // The next step starts from the factor that is really on screen.
    await waitFor(() => expect(toastText()).toBe("View size 130%"));
  });
});

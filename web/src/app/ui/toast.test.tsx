import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { StrictMode } from "react";
import { ToastProvider, flash, useToast } from "./toast";

let toast: (text: string) => void = () => {};
function Grab() {
  toast = useToast();
  return null;
}

beforeEach(() => {
  vi.useFakeTimers();
  sessionStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const shown = () => screen.getByRole("status").textContent;

describe("toasts", () => {
  it("shows one text at a time, for 4 seconds after the latest", () => {
    render(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
    act(() => toast("Saved."));
    expect(shown()).toBe("Saved.");
    act(() => vi.advanceTimersByTime(3000));
    act(() => toast("Saved."));
    act(() => vi.advanceTimersByTime(3000));
    expect(shown()).toBe("Saved.");
    act(() => toast("Moved."));
    expect(shown()).toBe("Moved.");
    act(() => vi.advanceTimersByTime(3999));
    expect(shown()).toBe("Moved.");
    act(() => vi.advanceTimersByTime(1));
    expect(shown()).toBe("");
    expect(screen.getByRole("status").getAttribute("aria-live")).toBe("polite");
  });

  it("shows the flash text once after mount, also under strict mode, and removes it", () => {
    flash("You are signed in.");
    render(
      <StrictMode>
        <ToastProvider />
      </StrictMode>,
    );
    expect(shown()).toBe("You are signed in.");
    expect(sessionStorage.getItem("vorpin.flash")).toBeNull();
    act(() => vi.advanceTimersByTime(4000));
    expect(shown()).toBe("");
  });
});

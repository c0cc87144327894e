import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTOPLAY_STEP_MS, THINKING_MS } from "./previewData.js";
import { MarketingHome } from "./MarketingHome.js";
import { ProductPreview } from "./ProductPreview.js";

vi.mock("../../app/accounts/index.js", () => ({ useAuth: () => ({ state: { status: "signedOut" } }) }));

let reduced = false;
const observers: { callback: IntersectionObserverCallback; element?: Element }[] = [];

beforeEach(() => {
  reduced = false;
  observers.length = 0;
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: query.includes("prefers-reduced-motion") ? reduced : false,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      entry: { callback: IntersectionObserverCallback; element?: Element };
      constructor(callback: IntersectionObserverCallback) {
        this.entry = { callback };
        observers.push(this.entry);
      }
      observe(element: Element) {
        this.entry.element = element;
      }
      disconnect() {}
    },
  );
  vi.stubGlobal("fetch", () => Promise.reject(new TypeError("offline")));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** Puts every observed element on screen, fully. */
function allOnScreen() {
  act(() => {
    for (const o of observers) {
      if (o.element) o.callback([{ isIntersecting: true, intersectionRatio: 1, target: o.element } as unknown as IntersectionObserverEntry], {} as IntersectionObserver);
    }
  });
}

const pressed = (group: string) => screen.getByRole("group", { name: group }).querySelector('[aria-pressed="true"]')?.textContent;
const step = () => [pressed("Spaces"), pressed("Views")];
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("the product preview", () => {
  it("steps through its cycle while on screen, thinking for a moment on each chat", () => {
    vi.useFakeTimers();
    render(<ProductPreview />);
    expect(step()).toEqual(["Launch studio", "Chat"]);
    wait(AUTOPLAY_STEP_MS);
    // Off screen it waits.
    expect(step()).toEqual(["Launch studio", "Chat"]);
    allOnScreen();
    const seen: (string | null | undefined)[][] = [];
    for (let i = 0; i < 5; i++) {
      wait(AUTOPLAY_STEP_MS);
      seen.push(step());
    }
    expect(seen).toEqual([
      ["Launch studio", "Tasks"],
      ["Build lab", "Tasks"],
      ["Build lab", "Overview"],
      ["Main", "Chat"],
      ["Launch studio", "Chat"],
    ]);
    expect(screen.getByText("RizOre is thinking")).toBeTruthy();
    wait(THINKING_MS);
    expect(screen.queryByText("RizOre is thinking")).toBeNull();
  });

  it("pauses under the pointer and stops for good when a Space is chosen by hand", () => {
    vi.useFakeTimers();
    render(<ProductPreview />);
    allOnScreen();
    const preview = screen.getByRole("region", { name: "Interactive Vorpin product preview" });
    fireEvent.pointerEnter(preview);
    wait(AUTOPLAY_STEP_MS * 2);
    expect(step()).toEqual(["Launch studio", "Chat"]);
    fireEvent.pointerLeave(preview);
    wait(AUTOPLAY_STEP_MS);
    expect(step()).toEqual(["Launch studio", "Tasks"]);
    fireEvent.click(screen.getByRole("button", { name: "Build lab" }));
    wait(AUTOPLAY_STEP_MS * 3);
    expect(step()).toEqual(["Build lab", "Tasks"]);
    expect(screen.getByRole("button", { name: "Play" })).toBeTruthy();
    expect(preview.querySelector(".preview-pane")!.getAttribute("aria-live")).toBe("polite");
    fireEvent.click(screen.getByRole("button", { name: "Play" }));
    wait(AUTOPLAY_STEP_MS);
    expect(step()).toEqual(["Build lab", "Overview"]);
  });

  it("never plays when less motion is asked for", () => {
    reduced = true;
    vi.useFakeTimers();
    render(<ProductPreview />);
    allOnScreen();
    wait(AUTOPLAY_STEP_MS * 3);
    expect(step()).toEqual(["Launch studio", "Chat"]);
    expect(screen.queryByRole("button", { name: /^(Play|Pause)$/ })).toBeNull();
  });
});

describe("the marketing home", { timeout: 30_000 }, () => {
  it("shows every section at once when less motion is asked for, and fades them in otherwise", () => {
    reduced = true;
    const page = render(
      <MemoryRouter>
        <MarketingHome />
      </MemoryRouter>,
    );
    const sections = [...page.container.querySelectorAll(".home-section")];
    expect(sections.length).toBeGreaterThanOrEqual(8);
    expect(sections.every((s) => s.classList.contains("home-section-shown"))).toBe(true);
    cleanup();

    reduced = false;
    const again = render(
      <MemoryRouter>
        <MarketingHome />
      </MemoryRouter>,
    );
    const hidden = [...again.container.querySelectorAll(".home-section")];
    expect(hidden.some((s) => s.classList.contains("home-section-shown"))).toBe(false);
    expect(hidden.slice(0, 4).map((s) => (s as HTMLElement).style.transitionDelay)).toEqual(["0ms", "80ms", "160ms", "0ms"]);
    allOnScreen();
    expect(hidden.every((s) => s.classList.contains("home-section-shown"))).toBe(true);
    expect(screen.getAllByRole("link", { name: "Start a workspace, free" })[0]!.getAttribute("href")).toBe("/signin?next=%2Fnew");
  });
});

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Tooltip, tooltipPlacement } from "./Tooltip";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const W = 1000;
const H = 800;
const rect = (left: number, top: number, width = 40, height = 40) => new DOMRect(left, top, width, height);

describe("tooltipPlacement", () => {
  it.each([
    ["above when the anchor is low enough", rect(100, 200), { bottom: H - 200 + 4, left: 100, maxWidth: 240 }],
    ["below near the top", rect(100, 96), { top: 96 + 40 + 4, left: 100, maxWidth: 240 }],
    ["to the right edge when the right side is tight", rect(880, 200), { bottom: 604, right: 80, maxWidth: 240 }],
    ["to the left edge when the anchor itself is near the left", rect(100, 200, 30), { bottom: 604, left: 100, maxWidth: 240 }],
    ["kept 8 px from the left edge", rect(2, 200), { bottom: 604, left: 8, maxWidth: 240 }],
    ["to the right edge, 8 px in at least", rect(960, 200, 40), { bottom: 604, right: 8, maxWidth: 240 }],
  ])("%s", (_, anchor, style) => {
    expect(tooltipPlacement(anchor, W, H)).toEqual(style);
  });

  it("narrows to the room it has in a small window", () => {
    // Aligned right, the room is left of the anchor's right edge.
    expect(tooltipPlacement(rect(150, 200, 50), 300, H)).toEqual({ bottom: 604, right: 100, maxWidth: 192 });
    // Too close to the left to align right: aligned left, the room is to its right.
    expect(tooltipPlacement(rect(100, 200, 50), 200, H)).toEqual({ bottom: 604, left: 100, maxWidth: 92 });
  });
});

const tip = () => screen.getByRole("tooltip", { hidden: true });
const isOpen = () => tip().classList.contains("tooltip-open");

describe("Tooltip", () => {
  it("describes the control it sits in, follows its focus and cleans up", () => {
    const { unmount } = render(
      <button aria-describedby="other">
        <Tooltip name="Ann" label="AFK">
          A
        </Tooltip>
      </button>,
    );
    const button = screen.getByRole("button");
    expect(button.getAttribute("aria-describedby")).toBe(`other ${tip().id}`);
    expect(screen.getByRole("img", { name: "Ann: AFK" }).hasAttribute("tabindex")).toBe(false);
    expect(tip().textContent).toBe("AFK");
    act(() => button.focus());
    expect(isOpen()).toBe(true);
    act(() => button.blur());
    expect(isOpen()).toBe(false);
    unmount();
    expect(button.getAttribute("aria-describedby")).toBe("other");
  });

  it("hides while its button's menu is open, and stays hidden until the menu closes", async () => {
    function MenuButton() {
      const [open, setOpen] = useState(false);
      return (
        <button aria-expanded={open} onClick={() => setOpen(!open)}>
          <Tooltip name="Export" label="Save the board as a picture or PDF">
            E
          </Tooltip>
        </button>
      );
    }
    render(<MenuButton />);
    const anchor = screen.getByRole("img", { name: /^Export/ });
    fireEvent.mouseEnter(anchor);
    expect(isOpen()).toBe(true);
    fireEvent.click(screen.getByRole("button"));
    await act(async () => undefined);
    expect(isOpen()).toBe(false);
    fireEvent.mouseEnter(anchor);
    act(() => screen.getByRole("button").focus());
    expect(isOpen()).toBe(false);
    fireEvent.click(screen.getByRole("button"));
    fireEvent.mouseLeave(anchor);
    fireEvent.mouseEnter(anchor);
    expect(isOpen()).toBe(true);
  });

  it("makes a bare anchor focusable", () => {
    render(
      <Tooltip name="Ann" label="Available">
        A
      </Tooltip>,
    );
    const anchor = screen.getByRole("img", { name: "Ann: Available" });
    expect(anchor.getAttribute("tabindex")).toBe("0");
    expect(anchor.getAttribute("aria-describedby")).toBe(tip().id);
    act(() => anchor.focus());
    expect(isOpen()).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(isOpen()).toBe(false);
  });

  it("hides 150 ms after the mouse leaves, unless it moved onto the tip", () => {
    render(
      <Tooltip name="Ann" label="Available">
        A
      </Tooltip>,
    );
    const anchor = screen.getByRole("img");
    fireEvent.mouseEnter(anchor);
    fireEvent.mouseLeave(anchor);
    act(() => vi.advanceTimersByTime(100));
    fireEvent.mouseEnter(tip());
    act(() => vi.advanceTimersByTime(500));
    expect(isOpen()).toBe(true);
    fireEvent.mouseLeave(tip());
    act(() => vi.advanceTimersByTime(149));
    expect(isOpen()).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(isOpen()).toBe(false);
  });

  it.each([
    ["a press outside", () => fireEvent.pointerDown(document.body)],
    ["scrolling", () => fireEvent.scroll(window)],
    ["resizing", () => fireEvent(window, new Event("resize"))],
  ])("hides on %s", (_, hideBy) => {
    render(
      <Tooltip name="Ann" label="Available">
        A
      </Tooltip>,
    );
    fireEvent.mouseEnter(screen.getByRole("img"));
    expect(isOpen()).toBe(true);
    hideBy();
    expect(isOpen()).toBe(false);
  });

  it("opens on a 500 ms touch hold and swallows the click that follows", () => {
    const clicked = vi.fn();
    render(
      <button onClick={clicked}>
        <Tooltip name="Ann" label="Available">
          A
        </Tooltip>
      </button>,
    );
    const anchor = screen.getByRole("img");
    fireEvent.pointerDown(anchor, { pointerType: "touch", clientX: 10, clientY: 10 });
    act(() => vi.advanceTimersByTime(499));
    expect(isOpen()).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(isOpen()).toBe(true);
    fireEvent.pointerUp(anchor, { pointerType: "touch" });
    fireEvent.click(anchor);
    expect(clicked).not.toHaveBeenCalled();
    fireEvent.click(anchor);
    expect(clicked).toHaveBeenCalledTimes(1);
  });

  it("cancels the hold when the finger moves more than 8 px", () => {
    render(
      <Tooltip name="Ann" label="Available">
        A
      </Tooltip>,
    );
    const anchor = screen.getByRole("img");
    fireEvent.pointerDown(anchor, { pointerType: "touch", clientX: 10, clientY: 10 });
    fireEvent.pointerMove(anchor, { pointerType: "touch", clientX: 15, clientY: 15 });
    fireEvent.pointerMove(anchor, { pointerType: "touch", clientX: 19, clientY: 10 });
    act(() => vi.advanceTimersByTime(600));
    expect(isOpen()).toBe(false);
  });
});

import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MenuSheet, popoverPlace } from "./MenuSheet";

afterEach(cleanup);

function renderMenu(onClose = vi.fn()) {
  render(
    <MenuSheet open onClose={onClose} label="Chat options">
      <button>Mute</button>
      <button disabled>Pin</button>
      <a href="/info">Info</a>
      <button style={{ display: "none" }}>Secret</button>
      <button>Leave</button>
    </MenuSheet>,
  );
  return { menu: screen.getByRole("menu", { name: "Chat options" }), onClose };
}

const key = (key: string, shiftKey = false) => fireEvent.keyDown(document.activeElement!, { key, shiftKey });
const focused = () => document.activeElement?.textContent;

describe("MenuSheet", () => {
  it("focuses its panel on open and renders nothing when closed", () => {
    const { menu } = renderMenu();
    expect(document.activeElement).toBe(menu);
    cleanup();
    render(<MenuSheet open={false} onClose={() => {}} label="x" />);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it.each([
    ["ArrowDown", false, ["Mute", "Info", "Leave", "Mute"]],
    ["Tab", false, ["Mute", "Info", "Leave", "Mute"]],
    ["ArrowUp", false, ["Leave", "Info", "Mute", "Leave"]],
    ["Tab", true, ["Leave", "Info", "Mute", "Leave"]],
  ])("%s (shift %s) cycles through enabled visible items", (name, shift, order) => {
    renderMenu();
    const seen = order.map(() => {
      key(name, shift);
      return focused();
    });
    expect(seen).toEqual(order);
  });

  it("Home and End jump to the ends; Escape and the scrim close", () => {
    const { onClose } = renderMenu();
    key("End");
    expect(focused()).toBe("Leave");
    key("Home");
    expect(focused()).toBe("Mute");
    key("Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(document.querySelector(".menu-sheet-scrim")!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("leaves the arrow keys to a field inside it, while Tab reaches the field", () => {
    render(
      <MenuSheet open onClose={() => {}} label="Account">
        <select aria-label="Mood">
          <option>Fine</option>
        </select>
        <button>Sign out</button>
      </MenuSheet>,
    );
    key("Tab");
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Mood");
    const down = fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(down).toBe(true);
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Mood");
    key("Tab");
    expect(focused()).toBe("Sign out");
  });
});

describe("popoverPlace", () => {
  const view = { width: 1280, height: 812 };
  const rect = (left: number, top: number, size = 48) => new DOMRect(left, top, size, size);
  it.each([
    ["a button at the foot of the rail: to its right, bottoms level", rect(20, 750), { width: 320, height: 400 }, { left: 76, top: 398 }],
    ["a button at the right edge: to its left", rect(1220, 20), { width: 320, height: 200 }, { left: 892, top: 8 }],
    ["a menu taller than the window: from the top, as high as fits", rect(20, 750), { width: 320, height: 2000 }, { left: 76, top: 8 }],
  ])("%s", (_, anchor, panel, at) => {
    const place = popoverPlace(anchor, panel, view);
    expect({ left: place.left, top: place.top }).toEqual(at);
    expect((place.top as number) + Math.min(panel.height, place.maxHeight as number)).toBeLessThanOrEqual(view.height - 8);
  });
});

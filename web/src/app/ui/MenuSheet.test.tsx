import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MenuSheet } from "./MenuSheet";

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
});

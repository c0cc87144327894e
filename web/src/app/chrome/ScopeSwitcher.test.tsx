import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ScopeSwitcher } from "./ScopeSwitcher.js";

afterEach(cleanup);

const choices = [
  { value: "main", label: "Main" },
  { value: "s1", label: "Launch", color: "mint" },
  { value: "s2", label: "Payroll", color: "vor" },
  { value: "all", label: "Everything" },
];

function switcher(value = "s1", onCreate?: () => void) {
  const onChoose = vi.fn();
  render(<ScopeSwitcher choices={choices} value={value} onChoose={onChoose} accessLabel="Restricted Space" onCreate={onCreate} />);
  return { onChoose, button: screen.getByRole("button", { name: /^Switch Space: / }) };
}

const focused = () => document.activeElement?.textContent;

describe("ScopeSwitcher", () => {
  it("names the current Space and its access", () => {
    const { button } = switcher();
    expect(button.getAttribute("aria-label")).toBe("Switch Space: Launch");
    expect(document.getElementById(button.getAttribute("aria-describedby")!)!.textContent).toBe("Restricted Space");
    cleanup();
    expect(switcher("gone").button.getAttribute("aria-label")).toBe("Switch Space: Space");
  });

  it.each(["ArrowDown", "ArrowUp"])("opens on %s with the checked item focused", (key) => {
    const { button } = switcher("s2");
    fireEvent.keyDown(button, { key });
    expect(screen.getByRole("menu", { name: "Spaces" })).toBeTruthy();
    expect(focused()).toBe("Payroll");
    expect(screen.getByRole("menuitemradio", { name: "Payroll" }).getAttribute("aria-checked")).toBe("true");
  });

  it("moves round the items, jumps with Home and End, and closes on Escape back to the button", () => {
    const { button } = switcher("all", () => {});
    fireEvent.keyDown(button, { key: "ArrowDown" });
    const menu = screen.getByRole("menu");
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    expect(focused()).toBe("Everything");
    press("ArrowDown");
    expect(focused()).toBe("New Space");
    press("ArrowDown");
    expect(focused()).toBe("Browse Spaces");
    press("ArrowDown");
    expect(focused()).toBe("Main");
    press("ArrowUp");
    expect(focused()).toBe("Browse Spaces");
    press("Home");
    expect(focused()).toBe("Main");
    press("End");
    expect(focused()).toBe("Browse Spaces");
    fireEvent.keyDown(menu, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it("chooses a Space or browsing, and offers a new Space only when creating is possible", () => {
    const onCreate = vi.fn();
    const { button, onChoose } = switcher("s1", onCreate);
    fireEvent.click(button);
    fireEvent.click(screen.getByRole("menuitemradio", { name: "Payroll" }));
    expect(onChoose).toHaveBeenLastCalledWith("s2");
    fireEvent.click(button);
    fireEvent.click(screen.getByRole("menuitem", { name: "Browse Spaces" }));
    expect(onChoose).toHaveBeenLastCalledWith("browse");
    fireEvent.click(button);
    fireEvent.click(screen.getByRole("menuitem", { name: "New Space" }));
    expect(onCreate).toHaveBeenCalledTimes(1);
    cleanup();
    fireEvent.click(switcher("s1").button);
    expect(screen.queryByRole("menuitem", { name: "New Space" })).toBeNull();
  });

  it("closes on a press outside", () => {
    const { button } = switcher();
    fireEvent.click(button);
    fireEvent.pointerDown(screen.getByRole("menu"));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

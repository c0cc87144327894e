import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ContextMenuHost } from "./ContextMenuHost";
import { openContextMenu } from "./contextMenu";

vi.mock("../bridge/ipc", () => ({ isShell: () => true }));

afterEach(() => {
  cleanup();
  window.getSelection()?.removeAllRanges();
});

function page() {
  render(
    <>
      <p>
        Plain words <a href="https://example.com/doc">the doc</a>
      </p>
      <textarea aria-label="Draft" defaultValue="typed" />
      <div data-testid="own" onContextMenu={(event) => openContextMenu(event, [{ label: "Reply", run: () => {} }])}>
        A message
      </div>
      <ContextMenuHost />
    </>,
  );
}

const items = () => screen.queryAllByRole("menuitem").map((el) => el.textContent);

function select(node: Node) {
  const range = document.createRange();
  range.selectNodeContents(node);
  window.getSelection()!.removeAllRanges();
  window.getSelection()!.addRange(range);
}

describe("context menu inside the shell", () => {
  it("offers Copy for selected text", () => {
    page();
    const words = screen.getByText(/Plain words/);
    select(words.firstChild!);
    expect(fireEvent.contextMenu(words)).toBe(false);
    expect(items()).toEqual(["Copy"]);
  });

  it("offers the link items on a link, and Copy as well with a selection", () => {
    page();
    const link = screen.getByRole("link", { name: "the doc" });
    fireEvent.contextMenu(link);
    expect(items()).toEqual(["Open link", "Copy link"]);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    select(link);
    fireEvent.contextMenu(link);
    expect(items()).toEqual(["Copy", "Open link", "Copy link"]);
  });

  it("copies the link address", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    page();
    fireEvent.contextMenu(screen.getByRole("link", { name: "the doc" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Copy link" }));
    expect(writeText).toHaveBeenCalledWith("https://example.com/doc");
  });

  it("shows no menu, and no web view menu, where nothing applies", () => {
    page();
    expect(fireEvent.contextMenu(screen.getByText(/Plain words/))).toBe(false);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("keeps the web view's menu in inputs and lets a screen's own menu win", () => {
    page();
    expect(fireEvent.contextMenu(screen.getByRole("textbox", { name: "Draft" }))).toBe(true);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.contextMenu(screen.getByTestId("own"));
    expect(items()).toEqual(["Reply"]);
  });
});

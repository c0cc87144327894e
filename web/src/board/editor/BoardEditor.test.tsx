import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { useSyncExternalStore } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MessageSquare } from "lucide-react";
import { BoardStore } from "../model/store.js";
import { LocalRelay } from "../model/testRelay.js";
import { handleOf } from "../model/useBoard.js";
import type { BoardObject } from "../model/types.js";
import { boardsApi } from "../page/api.js";
import { BoardEditor } from "./BoardEditor.js";
import type { BoardExtension } from "./slots.js";

const stores: BoardStore[] = [];
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  for (const s of stores.splice(0)) s.destroy();
});

function Editor({ store, extensions }: { store: BoardStore; extensions: readonly BoardExtension[] }) {
  const state = useSyncExternalStore(store.subscribe, store.getSnapshot);
  return <BoardEditor board={handleOf(store, state)} boardId="b" name="Plan" me={{ id: "ann", name: "Ann Lee" }} boardsHref="/p/x/board" onRenamed={() => {}} extensions={extensions} />;
}

function open(writable: boolean, extensions: readonly BoardExtension[]) {
  const relay = new LocalRelay();
  const link = relay.join({ allowed: writable });
  const store = new BoardStore("b", { id: "ann", name: "Ann Lee" }, link);
  stores.push(store);
  link.answer(writable);
  render(
    <MemoryRouter>
      <Editor store={store} extensions={extensions} />
    </MemoryRouter>,
  );
  act(() => store.flush());
  return { store, link };
}

// A feature as the others hang theirs in: a menu entry with a badge opening its panel, a thing over the canvas, a tool.
const comments: BoardExtension = {
  id: "comments",
  useParts: (editor) => ({
    menu: [{ slot: "comments", label: "Comments", icon: MessageSquare, badge: 2, onSelect: () => editor.setPanel(editor.panel === "comments" ? null : "comments") }],
    panels: { comments: { title: "Comments", body: <p>Two open threads</p> } },
    overCanvas: <div data-testid="pins">pins</div>,
    canvas: { onComment: () => {} },
    tools: { ask: () => {} },
  }),
};

describe("the editor's slots", () => {
  it("places a feature's menu entry first, opens its panel, and offers its tools", () => {
    open(true, [comments]);
    const menu = screen.getAllByRole("button").filter((b) => ["Comments, 2", "Present", "Spotlight me", "History", "Keyboard shortcuts"].includes(b.getAttribute("aria-label") ?? ""));
    expect(menu.map((b) => b.getAttribute("aria-label"))).toEqual(["Comments, 2", "Present", "Spotlight me", "History", "Keyboard shortcuts"]);
    expect(screen.getByTestId("pins")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Comments, 2" }));
    expect(within(screen.getByRole("complementary", { name: "Comments" })).getByText("Two open threads")).toBeTruthy();
    const tools = within(screen.getByRole("toolbar", { name: "Board tools" })).getAllByRole("button").map((b) => b.getAttribute("aria-label"));
    expect(tools).toContain("Comment (C)");
    expect(tools).toContain("Ask an agent");
    // Nobody handles uploads here, so the button that would open them is not offered.
    expect(tools).not.toContain("Add a photo, video or document (I)");
  });

  it("shows a reader only Select, Move around and what reads, and no tool options or undo", () => {
    open(false, [comments]);
    const tools = within(screen.getByRole("toolbar", { name: "Board tools" })).getAllByRole("button").map((b) => b.getAttribute("aria-label"));
    expect(tools).toEqual(["Select (V)", "Move around (H)", "Ask an agent"]);
    expect(screen.queryByRole("toolbar", { name: "Tool options" })).toBeNull();
    expect((screen.getByRole("button", { name: "Undo" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("status").textContent).toBe("This workspace is read-only. You can look around but not change the board.");
    expect(screen.queryByRole("button", { name: "Rename" })).toBeNull();
  });

  it("remembers the last pen kind and shows its options", () => {
    open(true, []);
    fireEvent.keyDown(window, { key: "m" });
    expect(within(screen.getByRole("toolbar", { name: "Tool options" })).getByRole("button", { name: "Highlighter" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.keyDown(window, { key: "v" });
    fireEvent.click(screen.getByRole("button", { name: "Pen, highlighter and eraser (P)" }));
    expect(within(screen.getByRole("toolbar", { name: "Tool options" })).getByRole("button", { name: "Highlighter" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.keyDown(window, { key: "n" });
    expect(within(screen.getByRole("toolbar", { name: "Tool options" })).getByText("Note colour")).toBeTruthy();
  });

  it("opens the shortcuts on ? and the cursor chat on /, whose text goes out as presence", () => {
    const { link } = open(true, []);
    fireEvent.keyDown(window, { key: "?", shiftKey: true });
    const dialog = screen.getByRole("dialog", { name: "Whiteboard shortcuts" });
    expect(within(dialog).getByText("Say something by your cursor")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    fireEvent.keyDown(window, { key: "/" });
    const field = screen.getByRole("textbox", { name: "Say something by your cursor" });
    fireEvent.change(field, { target: { value: "Look" } });
    expect(link.awareness.getLocalState()?.chat).toBe("Look");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.queryByRole("textbox", { name: "Say something by your cursor" })).toBeNull();
  });

  it("shows a saved moment as the board reads live objects: wrongly typed values left out, entries without a kind not drawn", async () => {
    const version = { id: "v1", at: "2026-03-02T10:00:00Z", objects: 2 };
    vi.spyOn(boardsApi, "versions").mockResolvedValue({ versions: [version] });
    const saved = [
      { id: "n1", t: "sticky", x: 10, y: "20", w: 100, h: 100, z: 1, text: { html: "<b>" }, c: 5 },
      { id: "k1", x: 5 },
      { id: "n2", t: "sticky", x: 200, y: 0, w: 100, h: 100, z: 2, text: "Kept" },
    ] as unknown as BoardObject[];
    vi.spyOn(boardsApi, "version").mockResolvedValue({ objects: saved });
    open(true, []);
    fireEvent.click(screen.getByRole("button", { name: "History" }));
    await act(async () => {});
    fireEvent.click(within(screen.getByRole("complementary", { name: "Board history" })).getByRole("button", { name: /1\b|thing/ }));
    await act(async () => {});
    expect(screen.getByText(/The board as it was/)).toBeTruthy();
    expect(screen.getByText("Kept")).toBeTruthy();
  });
});

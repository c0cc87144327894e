import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../app/api/index.js";
import { boardsApi } from "./page/api.js";
import { BoardPage } from "./BoardPage.js";

// The page's surroundings stand in: who is signed in, the workspace, its tasks and the editor itself.
vi.mock("../app/accounts/index.js", () => ({ useAuth: () => ({ state: { status: "signedIn", me: { id: "ann", name: "Ann" } } }) }));
vi.mock("../workspaces/index.js", () => ({
  canManage: () => false,
  useProject: () => ({ view: { project: { id: "w1", short_id: "5eed0a01", name: "Studio" }, role: "member", main_access: true } }),
}));
vi.mock("../tasks/index.js", () => ({ TasksProvider: ({ children }: { children: React.ReactNode }) => children }));
vi.mock("./model/useBoard.js", () => ({ useBoard: () => ({}) }));
vi.mock("./editor/BoardEditor.js", () => ({
  BoardEditor: ({ name, onRenamed }: { name: string; onRenamed(): void }) => <button type="button" onClick={onRenamed}>{`Editing ${name}`}</button>,
}));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const record = (name: string) => ({ board: { id: "b1", name, sub_project_id: null, created_by: "ann", updated_at: "2026-03-02T10:00:00Z" } });

function show() {
  render(
    <MemoryRouter initialEntries={["/p/5eed0a01/board/b1"]}>
      <Routes>
        <Route path="/p/:ref/board/:id" element={<BoardPage connect={() => { throw new Error("no socket here"); }} />} />
      </Routes>
    </MemoryRouter>,
  );
}

describe("the board route", () => {
  it("says why a board cannot be opened", async () => {
    vi.spyOn(boardsApi, "get").mockRejectedValue(new ApiError(404, "not_found", "We couldn't find that board."));
    show();
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe("We couldn't find that board.");
  });

  it("keeps an open board open when reading its record again after a rename fails", async () => {
    const get = vi.spyOn(boardsApi, "get").mockResolvedValueOnce(record("Plan")).mockRejectedValueOnce(new ApiError(0, "offline", "offline"));
    show();
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: "Editing Plan" }));
    await act(async () => {});
    expect(get).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Editing Plan" })).toBeTruthy();
  });
});

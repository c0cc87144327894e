import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { TaskListProvider } from "../provider/TasksProvider.js";
import { ReportsView } from "./ReportsView.js";

describe("the reports view", () => {
  it("says what is empty, and shows an export that cannot draw under its buttons while the view stays", async () => {
    // This test browser has no 2D canvas; a device without one fails the same way.
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    render(
      <TaskListProvider account="acct" projectId="p1" projectKey="k1" me={{ id: "me", name: "Mina" }} isOwner={false} edit={() => {}} scope="main" optional>
        <ReportsView />
      </TaskListProvider>,
    );
    expect(screen.getByText("Main · 0 tasks in this view")).toBeTruthy();
    expect(screen.getByText("No tasks were made or finished in the last ten weeks.")).toBeTruthy();
    expect(screen.getByText("Nothing is open.")).toBeTruthy();
    expect(screen.getByText("None yet")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Save PDF" }));
    // One export at a time.
    expect((screen.getByRole("button", { name: "Save PNG" }) as HTMLButtonElement).disabled).toBe(true);
    // The export loads its drawing code on first use, which takes a while on a busy machine.
    expect((await screen.findByRole("alert", undefined, { timeout: 10_000 })).textContent).toBe("Your device could not prepare this report.");
    expect((screen.getByRole("button", { name: "Save PDF" }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByRole("heading", { name: "Task report" })).toBeTruthy();
  });
});

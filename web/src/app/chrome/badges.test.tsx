import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it } from "vitest";
import { ActivityBadge, SectionBadge } from "./badges.js";
import { project } from "./testSupport.js";

afterEach(cleanup);

const garden = (counts: object) => project({ short_id: "5eed0b02", name: "Open Garden", ...counts });

function badge(counts: object) {
  render(
    <MemoryRouter>
      <ActivityBadge workspace={garden(counts)} />
    </MemoryRouter>,
  );
  return screen.queryByRole("button");
}

describe("ActivityBadge", () => {
  it.each<[object, string | null, string | null]>([
    [{}, null, null],
    [{ unread_count: 3 }, "3", "3 new in Open Garden: 3 unread messages. Show activity"],
    [{ unread_count: 2, new_tasks: 1, new_files: 4 }, "7", "7 new in Open Garden: 2 unread messages, 1 new in Tasks, 4 new in Files. Show activity"],
    [{ new_board: 60, new_meetings: 40 }, "99+", "99+ new in Open Garden: 40 new in Meetings, 60 new in Whiteboard. Show activity"],
    [{ unread_count: 99 }, "99", "99 new in Open Garden: 99 unread messages. Show activity"],
  ])("for %j shows %j labelled %j", (counts, text, label) => {
    const button = badge(counts);
    if (text === null) return expect(button).toBeNull();
    expect(button!.textContent).toBe(text);
    expect(button!.getAttribute("aria-label")).toBe(label);
  });

  it("opens a menu of the sections with something new, in the workspace's whole scope", () => {
    fireEvent.click(badge({ unread_count: 2, new_tasks: 150 })!);
    const menu = screen.getByRole("menu", { name: "Activity in Open Garden" });
    expect(menu.textContent).toContain("Unread messages and new activity across your Spaces.");
    const links = screen.getAllByRole("menuitem").map((a) => [a.textContent, a.getAttribute("href")]);
    expect(links).toEqual([
      ["Chat · unread messages2", "/p/5eed0b02-open-garden/chat?scope=all&filter=unread"],
      ["Tasks · new activity99+", "/p/5eed0b02-open-garden/tasks?scope=all"],
    ]);
  });
});

describe("SectionBadge", () => {
  it.each<[number, string, string]>([
    [0, "chat", ""],
    [5, "chat", "5, 5 unread"],
    [5, "tasks", "5, 5 new"],
    [120, "files", "99+, 120 new"],
  ])("%i for %s reads %j", (n, section, text) => {
    const { container } = render(<SectionBadge n={n} section={section} />);
    expect(container.textContent).toBe(text);
  });
});

import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { failure, json, stubService } from "../testSupport.js";
import { DescriptionWriter } from "./DescriptionWriter.js";

afterEach(cleanup);

function Writer({ start, project }: { start: string; project?: string }) {
  const [value, setValue] = useState(start);
  return <DescriptionWriter value={value} onChange={setValue} project={project} name="Moon Base" id="about" />;
}

describe("the description writer", () => {
  it("has the draft rewrite what is in the box, then previews it without anything that could run", async () => {
    const drafted = "# Moon Base\n\nWe build **rockets**. <img src=x onerror=\"alert(1)\"><script>alert(2)</script>";
    const calls = stubService((method) => (method === "POST" ? json({ description: drafted }) : undefined));
    render(<Writer start="Rockets." project="cafe0001" />);
    fireEvent.click(screen.getByRole("button", { name: "Write with AI" }));
    expect(screen.getByText("It starts from what is in the box, so you can ask for changes. You can edit anything it writes before you save.")).toBeTruthy();
    const ask = screen.getByLabelText("What to write");
    fireEvent.change(ask, { target: { value: "  Friendlier  " } });
    fireEvent.keyDown(ask, { key: "Enter" });

    const heading = await screen.findByRole("heading", { name: "Moon Base" });
    expect(calls.map((c) => [c.method, c.path, c.body])).toEqual([
      ["POST", "/projects/cafe0001/description/draft", { name: "Moon Base", prompt: "Friendlier", current: "Rockets." }],
    ]);
    const preview = heading.closest(".description-preview")!;
    expect(preview.querySelector("strong")?.textContent).toBe("rockets");
    expect(preview.querySelector("script")).toBeNull();
    expect(preview.innerHTML).not.toMatch(/onerror|alert/);
    expect(screen.queryByLabelText("What to write")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Write" }));
    expect((screen.getByLabelText("What is it about?") as HTMLTextAreaElement).value).toBe(drafted);
  });

  it("drafts before a workspace exists, and keeps the text and the request when drafting fails", async () => {
    const calls = stubService((method) => (method === "POST" ? failure(429, "rate_limited", "Too many drafts. Wait a minute.") : undefined));
    render(<Writer start="" />);
    fireEvent.click(screen.getByRole("button", { name: "Write with AI" }));
    fireEvent.change(screen.getByLabelText("What to write"), { target: { value: "Short" } });
    fireEvent.click(screen.getByRole("button", { name: "Write it" }));
    await screen.findByText("Too many drafts. Wait a minute.");
    expect(calls[0]?.path).toBe("/description/draft");
    expect((screen.getByLabelText("What to write") as HTMLInputElement).value).toBe("Short");
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    expect(screen.getByText("Nothing to show yet.")).toBeTruthy();
  });
});

import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Attachment } from "../../app/files/index.js";
import type { BoardObject } from "../model/types.js";
import { FileCard } from "./LiveCard.js";

afterEach(cleanup);

const file = (name: string) => ({ id: "a1", name, mime: "text/plain", bytes: 2048, kind: "document", url: "https://files.test/a1" }) as unknown as Attachment;
const card: BoardObject = { id: "o1", t: "file", ref: "a1", x: 0, y: 0, w: 300, h: 72, z: 1 };

describe("a text file's card", () => {
  it.each([
    ["notes.txt", "TXT"],
    ["notes.markdown", "MARK"],
  ])("badges %s with %s and offers to read it", (name, badge) => {
    render(<FileCard o={card} refs={{ files: new Map([["a1", file(name)]]), messages: new Map(), missing: new Set() }} />);
    expect(screen.getByText(badge)).toBeTruthy();
    expect(screen.getByText(/· Tap to read$/)).toBeTruthy();
  });
});

describe("a file card's name", () => {
  it.each([
    ["a right-to-left override", "invoice\u202Efdp.exe", "application/octet-stream", "invoice[U+202E]fdp.exe"],
    ["a line break", "two\nlines.txt", "text/plain", "two[U+000A]lines.txt"],
  ])("with %s reads as its real characters, isolated from the text around it", (_, name, mime, shown) => {
    const a = { ...file(name), mime } as Attachment;
    const { container } = render(<FileCard o={card} refs={{ files: new Map([["a1", a]]), messages: new Map(), missing: new Set() }} />);
    expect(container.querySelector("bdi.board-live-name")?.textContent).toBe(shown);
    expect(container.textContent).not.toMatch(/[\u202A-\u202E\n]/u);
  });
});

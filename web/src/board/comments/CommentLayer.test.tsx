import { cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { BoardHandle } from "../model/useBoard.js";
import { CommentLayer } from "./CommentLayer.js";
import { CommentsList } from "./CommentsPanel.js";
import { readableComments, readableReplies } from "./comments.js";

afterEach(cleanup);

// What other clients may have written into the shared maps: the service checks only the author and the text's length.
const comments = new Map<string, unknown>([
  ["c1", { id: "c1", x: 10, y: 10, by: "bob", name: "Bob Ray", at: 1, text: "Look here" }],
  ["c2", { id: "c2", x: 20, y: 20, by: "eve", name: 5, at: 2, text: "Odd name" }],
  ["c3", { id: "c3", x: 30, y: 30, by: "eve", name: "Eve", at: "soon", text: "Odd time" }],
]);
const replies = new Map<string, unknown>([
  ["r1", { id: "r1", c: "c1", by: "ann", name: "Ann", at: 3, text: "Agreed" }],
  ["r2", { id: "r2", c: "c1", by: "eve", name: "Eve", at: 4, text: { html: "<b>" } }],
  ["r3", { id: "r3", c: "c1", by: "eve", name: ["Eve"], at: 5, text: "Array name" }],
]);

const board = {
  comments, replies, canWrite: false, me: { id: "ann", name: "Ann" }, shared: () => {},
} as unknown as BoardHandle;

describe("comments other clients wrote", () => {
  it("draws pins, a thread and the panel, leaving out entries whose fields are not of their kind", () => {
    render(<CommentLayer board={board} objects={new Map()} viewport={{ x: 0, y: 0, z: 1 }} size={{ w: 800, h: 600 }} wide open={{ id: "c1" }} setOpen={() => {}} />);
    expect(screen.getAllByRole("button", { name: /^Comment by / })).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Comment by Bob Ray: Look here, 2 messages" })).toBeTruthy();
    const thread = screen.getByRole("dialog", { name: "Comment" });
    expect(within(thread).getByText("Agreed")).toBeTruthy();
    expect(within(thread).queryByText("Array name")).toBeNull();
    render(<CommentsList comments={readableComments(board.comments)} replies={readableReplies(board.replies)} onPick={() => {}} />);
    expect(screen.getByText("1 reply")).toBeTruthy();
  });
});

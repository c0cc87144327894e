import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CommentComposer } from "./CommentComposer.js";

// Each upload waits until the test settles it.
const uploads: { name: string; space: string; done(id: string): void; fail(message: string): void }[] = [];
vi.mock("../../app/uploads/index.js", () => ({
  UPLOAD_FAILED_MESSAGE: "The upload keeps failing. Check your connection and try again.",
  UPLOAD_REFUSED_MESSAGE: "The upload was refused. Try again, and send feedback if it is refused again.",
  workspaceUpload: (_key: string, file: File, _progress: unknown, _signal: unknown, _request: unknown, _kind: unknown, _folder: unknown, space: string) =>
    new Promise<string>((resolve, reject) => uploads.push({ name: file.name, space, done: resolve, fail: (m) => reject(new Error(m)) })),
}));

afterEach(cleanup);

const file = (name: string) => new File(["x"], name, { type: "text/plain" });

describe("the comment composer", () => {
  it("waits for every upload, keeps the draft's client id across a failed send, and renews it when the draft changes", async () => {
    const sent: { clientId: string; body: string; ids: string[] }[] = [];
    let failNext = true;
    const send = vi.fn(async (clientId: string, body: string, ids: string[]) => {
      sent.push({ clientId, body, ids });
      if (failNext) throw new Error("Comment did not send. Your draft is retained.");
    });
    render(<CommentComposer projectKey="p1" space="space-1" send={send} />);
    const button = screen.getByRole("button", { name: "Comment" });
    fireEvent.change(screen.getByLabelText("Files for the comment"), { target: { files: [file("a.txt")] } });
    expect(uploads.map((u) => [u.name, u.space])).toEqual([["a.txt", "space-1"]]);
    fireEvent.change(screen.getByRole("textbox", { name: "Comment" }), { target: { value: "See this" } });
    expect(button).toHaveProperty("disabled", true);
    await act(async () => uploads[0]!.done("att-1"));
    await screen.findByText("Ready to attach");
    expect(button).toHaveProperty("disabled", false);

    fireEvent.click(button);
    await screen.findByText("Comment did not send. Your draft is retained.");
    fireEvent.click(button);
    await waitFor(() => expect(sent).toHaveLength(2));
    expect(sent[1]).toEqual(sent[0]);
    expect(sent[0]).toMatchObject({ body: "See this", ids: ["att-1"] });

    fireEvent.change(screen.getByRole("textbox", { name: "Comment" }), { target: { value: "See this one" } });
    failNext = false;
    fireEvent.click(button);
    await waitFor(() => expect(sent).toHaveLength(3));
    expect(sent[2]!.clientId).not.toBe(sent[0]!.clientId);
    // Sent: the draft is empty again.
    await waitFor(() => expect(screen.queryByText("a.txt")).toBeNull());
    expect(screen.getByRole("textbox", { name: "Comment" })).toHaveProperty("value", "");
  });

  it("refuses an eleventh file and an empty one as a batch, and offers a retry after a failed upload", async () => {
    uploads.length = 0;
    render(<CommentComposer projectKey="p1" space="main" send={async () => {}} />);
    const input = screen.getByLabelText("Files for the comment");
    fireEvent.change(input, { target: { files: Array.from({ length: 11 }, (_, i) => file(`f${i}.txt`)) } });
    screen.getByText("Attach up to 10 files to one comment.");
    fireEvent.change(input, { target: { files: [file("ok.txt"), new File([], "empty.txt")] } });
    screen.getByText("Choose non-empty files up to 500 MB each.");
    expect(uploads).toHaveLength(0);

    fireEvent.change(input, { target: { files: [file("b.txt")] } });
    // A bare transport failure reads as the plain sentence.
    await act(async () => uploads[0]!.fail("network"));
    await screen.findByText("Upload failed. Try again.");
    fireEvent.click(screen.getByRole("button", { name: "Retry upload" }));
    expect(uploads.map((u) => u.name)).toEqual(["b.txt", "b.txt"]);
    fireEvent.click(screen.getByRole("button", { name: "Remove b.txt from comment" }));
    expect(screen.queryByText("b.txt")).toBeNull();
  });
});

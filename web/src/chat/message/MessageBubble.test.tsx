import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { message } from "../testMessages.js";
import type { Message } from "../types.js";
import { MESSAGE_FAILED, MessageBubble, type MessageBubbleProps } from "./MessageBubble.js";

const noop = () => undefined;
const props = (m: Message): MessageBubbleProps => ({
  m, own: false, lead: true, showNames: true, meId: "me", editing: false, onReact: noop, onReply: noop, onStartEdit: noop,
  onCancelEdit: noop, onSaveEdit: async () => undefined, onDelete: noop, onRetry: noop, onJump: noop, onOpenMedia: noop,
});

function list(messages: Message[]) {
  return render(<div>{messages.map((m) => <MessageBubble key={m.id} {...props(m)} />)}</div>);
}

const bubbleOf = (container: HTMLElement, id: string) => container.querySelector(`[data-message-id="${id}"]`)!;

describe("a message bubble", () => {
  it("shows the sentence in place of a message that cannot be drawn, and the messages around it stay", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const broken = message({ id: "broken", author_id: "olivia", reactions: {} as unknown as Message["reactions"] });
    const { container } = list([message({ id: "before", author_id: "olivia", body: "before it" }), broken, message({ id: "after", author_id: "olivia", body: "after it" })]);
    expect(bubbleOf(container, "broken").textContent).toBe(MESSAGE_FAILED);
    expect(screen.getByText("before it")).toBeTruthy();
    expect(screen.getByText("after it")).toBeTruthy();
    // The error itself went to the console only.
    expect(container.textContent).not.toMatch(/TypeError|is not a function/);
  });

  it.each([
    ["10,000 quote marks", ">".repeat(10_000), "blockquote"],
    ["5,000 nested list items", "- ".repeat(5_000) + "x", "ul"],
  ])("shows a body of %s as text, not as the sentence", (_, body, nested) => {
    const { container } = list([message({ id: "hostile", author_id: "olivia", body })]);
    const bubble = bubbleOf(container, "hostile");
    expect(bubble.textContent).not.toContain(MESSAGE_FAILED);
    expect(bubble.querySelectorAll(`.message-text ${nested}`).length).toBeGreaterThan(0);
    expect(bubble.querySelector(".message-text")!.textContent!.length).toBeGreaterThan(1_000);
  });
});

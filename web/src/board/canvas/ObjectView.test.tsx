import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { BoardObject } from "../model/types.js";
import { OBJECT_FAILED, ObjectView } from "./ObjectView.js";

const object = (fields: Partial<BoardObject> & { id: string }): BoardObject =>
  ({ t: "text", x: 10, y: 20, w: 200, h: 40, z: 1, text: "hello", ...fields }) as BoardObject;

describe("a board object", () => {
  it("that cannot be drawn shows the sentence in its place, and the objects beside it stay", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    // A peer's record with text that is no text at all.
    const broken = object({ id: "broken", text: { not: "text" } as unknown as string });
    const { container } = render(
      <div>
        {[object({ id: "a", text: "left" }), broken, object({ id: "b", text: "right" })].map((o) => (
          <ObjectView key={o.id} object={o} zoom={1} editing={false} />
        ))}
      </div>,
    );
    const shown = [...container.querySelectorAll("[data-object-id]")].map((el) => [el.getAttribute("data-object-id"), el.textContent]);
    expect(shown).toEqual([["a", "left"], ["broken", OBJECT_FAILED], ["b", "right"]]);
  });
});

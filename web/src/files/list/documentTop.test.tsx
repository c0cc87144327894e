import { act, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useDocumentTop } from "./FileList.js";

// What the page's size observers are told, fired by hand.
const observed: Array<() => void> = [];
class RecordingObserver {
  constructor(private readonly callback: () => void) {}
  observe() {
    observed.push(this.callback);
  }
  disconnect() {
    observed.splice(0, observed.length);
  }
}

function Start() {
  const ref = useRef<HTMLDivElement>(null);
  const top = useDocumentTop(ref);
  return <div ref={ref} data-testid="start">{top}</div>;
}

afterEach(() => vi.unstubAllGlobals());

describe("where a windowed list starts", () => {
  it("follows what sits above it as the page's size changes, without the list's owner drawing again", () => {
    vi.stubGlobal("ResizeObserver", RecordingObserver);
    let above = 900;
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(() => ({ top: above } as DOMRect));
    const view = render(<Start />);
    expect(view.getByTestId("start").textContent).toBe("900");
    // The page that came before the list leaves: the list now starts near the top.
    above = 120;
    act(() => observed.forEach((f) => f()));
    expect(view.getByTestId("start").textContent).toBe("120");
    view.unmount();
    expect(observed).toHaveLength(0);
    rect.mockRestore();
  });
});

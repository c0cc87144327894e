import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { QUICK_CREATE_EVENT } from "../app/chrome/index.js";
import { type QuickAddDialogProps, QuickAddSlot, QuickCreateProvider } from "./slots.js";

afterEach(cleanup);

function Probe({ projectKey, scope, close }: QuickAddDialogProps) {
  return (
    <button type="button" onClick={close}>
      {"quick add in " + projectKey + " " + scope}
    </button>
  );
}

function mount(enabled = true) {
  render(
    <QuickAddSlot.Provider value={Probe}>
      <QuickCreateProvider projectKey="ab12cd34" scope="5ace0000-0000-4000-8000-00000000000a" enabled={enabled}>
        <input aria-label="Some field" />
        <div role="dialog" aria-modal="false" />
      </QuickCreateProvider>
    </QuickAddSlot.Provider>,
  );
}
const opened = () => screen.queryByRole("button", { name: /^quick add in ab12cd34 5ace0000/ }) !== null;

describe("QuickCreateProvider", () => {
  it.each([
    ["c on the page", () => fireEvent.keyDown(document.body, { key: "c" }), true],
    ["C on the page", () => fireEvent.keyDown(document.body, { key: "C" }), true],
    ["Control C", () => fireEvent.keyDown(document.body, { key: "c", ctrlKey: true }), false],
    ["c typed in a field", () => {
      screen.getByLabelText("Some field").focus();
      fireEvent.keyDown(screen.getByLabelText("Some field"), { key: "c" });
    }, false],
    ["the palette's New task for this workspace", () => window.dispatchEvent(new CustomEvent(QUICK_CREATE_EVENT, { detail: { projectKey: "ab12cd34-big-idea" } })), true],
    ["the palette's New task for another workspace", () => window.dispatchEvent(new CustomEvent(QUICK_CREATE_EVENT, { detail: { projectKey: "ffff0000-other" } })), false],
  ])("%s opens quick add: %s", (_, press, opens) => {
    mount();
    act(press);
    expect(opened()).toBe(opens);
  });

  it("opens nothing over a modal dialog or for someone who may not work here", () => {
    mount(false);
    act(() => void fireEvent.keyDown(document.body, { key: "c" }));
    expect(opened()).toBe(false);
    cleanup();
    mount();
    const modal = document.createElement("div");
    modal.setAttribute("aria-modal", "true");
    document.body.append(modal);
    act(() => void fireEvent.keyDown(document.body, { key: "c" }));
    expect(opened()).toBe(false);
    modal.remove();
  });
});

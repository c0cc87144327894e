import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "./Dialog";

afterEach(cleanup);

const tab = (shift = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey: shift });
const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });

function Stack({ onCloseLower, onCloseUpper }: { onCloseLower?: () => void; onCloseUpper?: () => void }) {
  const [lower, setLower] = useState(false);
  const [upper, setUpper] = useState(false);
  return (
    <>
      <button onClick={() => setLower(true)}>Open settings</button>
      {lower ? (
        <Dialog
          title="Settings"
          onClose={() => {
            onCloseLower?.();
            setLower(false);
          }}
          actions={<button onClick={() => setUpper(true)}>Delete</button>}
        >
          <input aria-label="Name" />
        </Dialog>
      ) : null}
      {upper ? (
        <Dialog
          title="Delete this?"
          compact
          alert
          onClose={() => {
            onCloseUpper?.();
            setUpper(false);
          }}
          actions={
            <>
              <button>Cancel</button>
              <button disabled>Busy</button>
              <button hidden>Hidden</button>
              <button>Delete for good</button>
            </>
          }
        />
      ) : null}
    </>
  );
}

function openBoth() {
  const opener = screen.getByRole("button", { name: "Open settings" });
  opener.focus();
  fireEvent.click(opener);
  const deleteButton = screen.getByRole("button", { name: "Delete" });
  deleteButton.focus();
  fireEvent.click(deleteButton);
  return { opener, deleteButton };
}

describe("Dialog", () => {
  it("is a labelled modal dialog in the body that focuses its first field", () => {
    render(<Stack />);
    fireEvent.click(screen.getByRole("button", { name: "Open settings" }));
    const dialog = screen.getByRole("dialog", { name: "Settings" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.hasAttribute("data-vorpin-dialog")).toBe(true);
    expect(dialog.parentElement?.parentElement).toBe(document.body);
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Name" }));
  });

  it("focuses the first button when there is no field", () => {
    render(<Stack />);
    openBoth();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
  });

  it("announces only a confirmation as an alert", () => {
    render(<Stack />);
    openBoth();
    expect(screen.getByRole("dialog", { name: "Settings" }).getAttribute("aria-modal")).toBe("true");
    const confirm = screen.getByRole("alertdialog", { name: "Delete this?" });
    expect(confirm.getAttribute("aria-modal")).toBe("true");
    expect(screen.getAllByRole("alertdialog")).toHaveLength(1);
  });

  it("with two open, Escape closes only the top one and focus goes back where it was", () => {
    const onCloseLower = vi.fn();
    const onCloseUpper = vi.fn();
    render(<Stack onCloseLower={onCloseLower} onCloseUpper={onCloseUpper} />);
    const { opener, deleteButton } = openBoth();

    escape();
    expect(onCloseUpper).toHaveBeenCalledTimes(1);
    expect(onCloseLower).not.toHaveBeenCalled();
    expect(screen.queryByRole("alertdialog", { name: "Delete this?" })).toBeNull();
    expect(document.activeElement).toBe(deleteButton);

    escape();
    expect(onCloseLower).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("keeps Tab inside the top dialog, skipping disabled and hidden buttons", () => {
    render(<Stack />);
    openBoth();
    const cancel = screen.getByRole("button", { name: "Cancel" });
    const last = screen.getByRole("button", { name: "Delete for good" });

    last.focus();
    tab();
    expect(document.activeElement).toBe(cancel);
    tab(true);
    expect(document.activeElement).toBe(last);

    // From inside the dialog underneath, both directions come back to the top one.
    screen.getByRole("textbox", { name: "Name" }).focus();
    tab();
    expect(document.activeElement).toBe(cancel);
    screen.getByRole("textbox", { name: "Name" }).focus();
    tab(true);
    expect(document.activeElement).toBe(last);
  });

  it("leaves Tab between inner elements to the browser", () => {
    render(<Stack />);
    openBoth();
    const cancel = screen.getByRole("button", { name: "Cancel" });
    cancel.focus();
    const event = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    cancel.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });

  it("swallows Tab when nothing can take focus", () => {
    render(<Dialog title="Working" onClose={() => {}} />);
    const event = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  it("closes on a click on the scrim, not on the panel", () => {
    const onClose = vi.fn();
    render(
      <Dialog title="Hello" onClose={onClose}>
        text
      </Dialog>,
    );
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector(".dialog-scrim")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

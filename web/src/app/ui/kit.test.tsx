import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { CallStartBar } from "./CallStartBar";
import { chatBackgrounds } from "./chatBackgrounds";
import { Logo } from "./Logo";
import { TextField } from "./TextField";

afterEach(cleanup);

describe("Button", () => {
  it("while loading shows only the spinner, is disabled and busy", () => {
    const onClick = vi.fn();
    render(
      <Button loading onClick={onClick}>
        Save
      </Button>,
    );
    const button = screen.getByRole("button");
    expect(button.textContent).toBe("");
    expect(button.querySelector(".spinner")).not.toBeNull();
    expect(button.getAttribute("aria-busy")).toBe("true");
    expect((button as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it("is a plain button by default, not a form submitter", () => {
    render(<Button>Go</Button>);
    expect(screen.getByRole("button").getAttribute("type")).toBe("button");
    expect(screen.getByRole("button").className).toContain("button-primary button-md");
  });
});

describe("TextField", () => {
  it("ties its label and, with an error, marks the input and describes it", () => {
    render(<TextField label="Name" error="Enter a name." />);
    const input = screen.getByRole("textbox", { name: "Name" });
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(document.getElementById(input.getAttribute("aria-describedby")!)?.textContent).toBe("Enter a name.");
    cleanup();
    render(<TextField label="Name" />);
    expect(screen.getByRole("textbox", { name: "Name" }).hasAttribute("aria-invalid")).toBe(false);
  });
});

describe("CallStartBar", () => {
  const cancel = vi.fn();

  it("shows nothing when no call starts and nothing failed", () => {
    const { container } = render(<CallStartBar start={{ voice: null, failure: null, cancel }} retry={() => {}} />);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    [true, "Starting voice call…"],
    [false, "Starting video call…"],
  ])("while starting (voice %s) shows the status and cancels", (voice, status) => {
    render(<CallStartBar start={{ voice, failure: null, cancel }} retry={() => {}} />);
    expect(screen.getByRole("status").textContent).toBe(status);
    fireEvent.click(screen.getByRole("button", { name: "Cancel call" }));
    expect(cancel).toHaveBeenCalled();
  });

  it("after a failure shows its message and retries the same kind", () => {
    const retry = vi.fn();
    render(<CallStartBar start={{ voice: null, failure: { message: "The call could not start. Try again.", voice: false }, cancel }} retry={retry} />);
    expect(screen.getByRole("alert").textContent).toBe("The call could not start. Try again.");
    fireEvent.click(screen.getByRole("button", { name: "Retry call" }));
    expect(retry).toHaveBeenCalledWith(false);
  });
});

describe("Logo", () => {
  it("is the labelled word in six tilted letters", () => {
    render(<Logo size={40} />);
    const logo = screen.getByRole("img", { name: "Vorpin" });
    expect(logo.style.fontSize).toBe("40px");
    const letters = [...logo.children] as HTMLElement[];
    expect(letters.map((l) => l.textContent).join("")).toBe("vorpin");
    expect(letters[0]!.style.transform).toBe("translateY(-0.053em) rotate(-5.6deg)");
    expect(letters[5]!.style.transform).toBe("translateY(0.014em) rotate(2.1deg)");
  });
});

describe("chatBackgrounds", () => {
  it("has 39 unique entries in their groups' order", () => {
    expect(chatBackgrounds).toHaveLength(39);
    expect(new Set(chatBackgrounds.map((b) => b.key)).size).toBe(39);
    expect(chatBackgrounds.slice(0, 6).map((b) => b.key)).toEqual(["marmalade", "mint", "vor", "agent", "grey", "plain"]);
    expect(chatBackgrounds.slice(6, 9).map((b) => b.key)).toEqual(["contours-sand", "contours-sea", "contours-lilac"]);
    expect(chatBackgrounds[26]!.key).toBe("botanical-lilac");
    expect(chatBackgrounds.at(-1)!.key).toBe("plain-clay");
  });

  it.each([
    ["agent", { label: "Blueberry", tint: "#E8E3FC", line: "#8F80C9" }],
    ["plain", { label: "Plain", pattern: "plain", tint: "#FFFFFF", line: "#FFFFFF" }],
    ["waves-sea", { label: "Slow waves · Sea glass", pattern: "waves", colour: "Sea glass", tint: "#DCEFEA", line: "#568579" }],
    ["confetti-sand", { label: "Little sparks · Sand", tint: "#EEE7DA", line: "#918474" }],
    ["plain-sea", { label: "Sea glass", pattern: "plain", tint: "#C0E3D9", line: "#C0E3D9" }],
  ])("%s", (key, fields) => {
    expect(chatBackgrounds.find((b) => b.key === key)).toMatchObject(fields);
  });
});

import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { AgentFace } from "./AgentFace.js";

afterEach(cleanup);

describe("an agent's face", () => {
  it.each([
    [0, ["circle", "circle", "path"]],
    [1, ["circle", "path", "path"]],
    [2, ["circle", "circle", "path"]],
    [3, ["path", "path", "path"]],
    [7, ["circle", "circle", "path"]],
  ])("face %i is drawn with %j", (face, parts) => {
    const { container } = render(<AgentFace face={face} size={50} />);
    const square = container.firstElementChild as HTMLElement;
    expect([...square.querySelectorAll("svg > *")].map((e) => e.tagName)).toEqual(parts);
    expect(square.style.borderRadius).toBe("16px");
    expect(square.querySelector("svg")!.getAttribute("width")).toBe("31");
  });

  it("names itself only when given a title", () => {
    const { getByRole, container } = render(
      <>
        <AgentFace face={2} title="Blueberry face, one big eye" />
        <AgentFace face={1} />
      </>,
    );
    expect(getByRole("img", { name: "Blueberry face, one big eye" })).toBeTruthy();
    expect(container.querySelectorAll('[aria-hidden="true"].agent-face')).toHaveLength(1);
  });
});

import { beforeEach, describe, expect, it } from "vitest";
import { clampInside, cornerPosition, nearestCorner, storeCorner, storedCorner } from "./miniCorner.js";

const wide = { width: 1280, height: 840, wide: true, tabBar: 0 };
const narrow = { width: 400, height: 700, wide: false, tabBar: 56 };
const panel = { width: 300, height: 230 };

beforeEach(() => localStorage.clear());

describe("the mini call's corners", () => {
  it.each([
    ["bottom right on a wide screen", "br", panel, wide, { x: 964, y: 594 }],
    ["top left sits below the header", "tl", panel, wide, { x: 16, y: 88 }],
    ["bottom left on a narrow screen sits above the tab bar", "bl", { width: 200, height: 160 }, narrow, { x: 10, y: 474 }],
    ["top right on a narrow screen", "tr", { width: 200, height: 160 }, narrow, { x: 190, y: 74 }],
  ] as const)("%s", (_, corner, size, v, at) => {
    expect(cornerPosition(corner, size, v)).toEqual(at);
  });

  it("snaps to the corner nearest the panel's centre", () => {
    expect(nearestCorner({ x: 100, y: 100 }, wide)).toBe("tl");
    expect(nearestCorner({ x: 1000, y: 100 }, wide)).toBe("tr");
    expect(nearestCorner({ x: 100, y: 700 }, wide)).toBe("bl");
    expect(nearestCorner({ x: 641, y: 421 }, wide)).toBe("br");
  });

  it("keeps a dragged panel inside the window", () => {
    expect(clampInside({ x: -50, y: 2000 }, panel, wide)).toEqual({ x: 0, y: 610 });
  });

  it("remembers the corner, and reads anything else as bottom right", () => {
    expect(storedCorner()).toBe("br");
    storeCorner("tl");
    expect(storedCorner()).toBe("tl");
    localStorage.setItem("vorpin.minicall.corner", "middle");
    expect(storedCorner()).toBe("br");
  });
});

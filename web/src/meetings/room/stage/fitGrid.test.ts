import { describe, expect, it } from "vitest";
import { fitGrid } from "./fitGrid.js";

describe("fitting tiles into the stage", () => {
  it.each([
    // n, w, h, columns, width, scroll
    ["seven tiles in 1,200 x 700 take three columns", 7, 1200, 700, 3, 391, false],
    ["one tile fills the height of a wide stage", 1, 1200, 700, 1, 1199, false],
    ["two tiles on a wide but short stage stack, as that gives the wider tile", 2, 1200, 700, 1, 610, false],
    ["two tiles side by side on a flat stage", 2, 1200, 400, 2, 593, false],
    ["nine tiles in 1,200 x 700", 9, 1200, 700, 3, 391, false],
    ["a narrow stage where no layout reaches 180 px scrolls", 12, 400, 300, 2, 193, true],
    ["no tiles", 0, 800, 600, 1, 799, false],
  ])("%s", (_, n, w, h, columns, width, scroll) => {
    expect(fitGrid(n, w, h, 12, 180)).toMatchObject({ columns, width, scroll });
  });

  it("uses square tiles in a portrait stage", () => {
    const fit = fitGrid(4, 500, 800, 12, 120);
    expect(fit.ratio).toBe(1);
    expect(fit).toMatchObject({ columns: 2, width: 243, scroll: false });
  });

  it("keeps seven tiles of the chosen width inside the height without scrolling", () => {
    const fit = fitGrid(7, 1200, 700);
    const rows = Math.ceil(7 / fit.columns);
    expect(rows * (fit.width / fit.ratio) + 12 * (rows - 1)).toBeLessThanOrEqual(700);
  });
});

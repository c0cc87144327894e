import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { reportFileNames } from "./exportTaskReport.js";

// Kiritimati is 14 hours ahead of UTC, so its local day has turned long before
// the UTC one does.
const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Pacific/Kiritimati";
});
afterAll(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

describe("a report's file names", () => {
  const iso = "2026-12-16T12:30:00.000Z";

  it("take the date of the UTC text where the local day already differs", () => {
    expect(new Date(iso).getDate()).toBe(17);
    expect(reportFileNames(iso, "pdf", 3).file).toBe("Vorpin-task-report-2026-12-16.pdf");
  });

  it.each([
    ["one PNG page", "png", 1, "Vorpin-task-report-2026-12-16.png", ["Vorpin-task-report-2026-12-16.png"]],
    ["PNG pages as a ZIP", "png", 2, "Vorpin-task-report-2026-12-16-images.zip",
      ["Vorpin-task-report-2026-12-16-1.png", "Vorpin-task-report-2026-12-16-2.png"]],
    ["a PDF", "pdf", 10, "Vorpin-task-report-2026-12-16.pdf", []],
  ] as const)("name %s", (_, kind, pages, file, inside) => {
    expect(reportFileNames(iso, kind, pages)).toEqual({ file, pages: inside });
  });
});

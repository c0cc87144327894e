import { describe, expect, it } from "vitest";
import { doneLines, importButton, previewNotices, rowsLine, type ImportPreview } from "./importTexts.js";

const quiet: ImportPreview = {
  rows: 1, will_create: 1, headers: [], mapping: {} as ImportPreview["mapping"], sample: [], already_there: 0, stages_over_limit: [],
  without_title: 0, unreadable_dates: 0, unmatched_people: [], missing_stages: [], new_labels: [],
};

describe("the import's sentences", () => {
  it("counts in the singular and plural the steps show", () => {
    expect(rowsLine("a.csv", { rows: 1, will_create: 1 })).toBe("a.csv has 1 row. 1 will become tasks.");
    expect(rowsLine("a.csv", { rows: 2 })).toBe("a.csv has 2 rows.");
    expect([importButton(1), importButton(0)]).toEqual(["Import 1 task", "Import 0 tasks"]);
    expect(doneLines({ created: 1, stages_created: 0, labels_created: 0 })).toEqual(["1 task imported"]);
    expect(doneLines({ created: 3, stages_created: 1, labels_created: 2 })).toEqual(["3 tasks imported", "1 new stage. 2 new labels."]);
  });

  it("gives each notice only when it applies", () => {
    const cases: [Partial<ImportPreview>, string[]][] = [
      [{}, []],
      [{ will_create: 2, already_there: 2 }, ["Every one of these have the titles of tasks this workspace already has. If you imported this file before, importing it again makes copies."]],
      [{ will_create: 5, already_there: 1 }, ["1 of these has the title of a task this workspace already has. If you imported this file before, importing it again makes copies."]],
      [{ stages_over_limit: ["X", "Y"] }, ["A workspace can have 12 stages, so these won't be made and their tasks go in the first stage: X, Y."]],
      [{ without_title: 1, unreadable_dates: 2 }, ["1 row has no title and will be left out.", "2 tasks have dates that could not be read. They come in without it."]],
      [{ unmatched_people: ["Ann"] }, ["These people are not on this workspace, so their tasks come in unassigned: Ann."]],
    ];
    for (const [change, notices] of cases) expect(previewNotices({ ...quiet, ...change })).toEqual(notices);
  });
});

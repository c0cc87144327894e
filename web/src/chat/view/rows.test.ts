import { describe, expect, it } from "vitest";
import { message } from "../testMessages.js";
import { UNSAVED_SEQ } from "../types.js";
import { readableSeq, selectable, viewRows } from "./rows.js";

const at = (iso: string, fields: object = {}) => ({ message: message({ id: iso, created_at: iso, author_id: "ann", seq: 1, ...fields }) });

describe("rows of the list", () => {
  it("puts a chip before each day and starts a new group after five minutes, another author, a notice or a live reply", () => {
    const now = Date.parse("2030-01-02T12:00:00");
    const rows = viewRows([
      at("2030-01-01T10:00:00"),
      at("2030-01-01T10:05:00"),
      at("2030-01-01T10:10:01"),
      at("2030-01-01T10:11:00", { author_id: "bob" }),
      at("2030-01-01T10:12:00", { author_id: "bob", notice: { kind: "added" } }),
      at("2030-01-01T10:12:30", { author_id: "bob" }),
      { ...at("2030-01-01T10:13:00", { author_id: "bob" }), stream: "working" as const },
      at("2030-01-02T09:00:00", { author_id: "bob" }),
    ], now);
    expect(rows.map((r) => (r.type === "day" ? r.label.split(",")[0] : r.lead ? "L" : "-"))).toEqual([
      expect.stringMatching(/./), "L", "-", "L", "L", "-", "L", "L", "Today", "L",
    ]);
    expect(rows.filter((r) => r.type === "day")).toHaveLength(2);
  });

  it("reports only stored seqs up to the last one seen, and selects only what can be forwarded", () => {
    expect(readableSeq(message({ id: "a", seq: 5 }), 5)).toBe(5);
    expect(readableSeq(message({ id: "a", seq: 6 }), 5)).toBeNull();
    expect(readableSeq(message({ id: "a", seq: UNSAVED_SEQ }), 9)).toBeNull();
    const cases: [object, boolean][] = [
      [{}, true], [{ deleted_at: "x" }, false], [{ poll_id: "p" }, false], [{ status: "failed" }, false], [{ body: " " }, false],
      [{ body: "", attachments: [{ id: "f", restricted: true }] }, false], [{ notice: { kind: "left" } }, false],
    ];
    for (const [fields, want] of cases) expect(selectable(message({ id: "m", seq: 1, ...fields }), false), JSON.stringify(fields)).toBe(want);
    expect(selectable(message({ id: "m", seq: 1 }), true)).toBe(false);
  });
});

import { describe, expect, it } from "vitest";
import { agendaLines } from "./agenda.js";

describe("agenda points", () => {
  it("drops list markers and blank lines", () => {
    expect(agendaLines("- Budget\n\n* Hiring\n• Launch date\n1. Risks\n2) Next steps\n   \nPlain point")).toEqual([
      "Budget", "Hiring", "Launch date", "Risks", "Next steps", "Plain point",
    ]);
  });
  it("keeps numbers that are not list markers", () => {
    expect(agendaLines("2024 plan\n-3 degrees")).toEqual(["2024 plan", "3 degrees"]);
  });
  it("reads no agenda as no points", () => {
    expect(agendaLines(null)).toEqual([]);
  });
});

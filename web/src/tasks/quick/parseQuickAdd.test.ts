import { describe, expect, it } from "vitest";
import type { Label, TaskPerson } from "../types.js";
import { parseDueWords, parseQuickAdd, type QuickKind } from "./parseQuickAdd.js";

const person = (user_id: string, name: string): TaskPerson => ({ user_id, name, avatar_url: null, kind: "person", time_zone: "UTC" });
const people = [person("p-me", "Mina Park"), person("p-sam", "Sam Lee"), person("p-sal", "Sally Moss")];
const labels: Label[] = [{ id: "l-docs", name: "docs", color: "mint" }, { id: "l-documentation", name: "documentation", color: "vor" }, { id: "l-bug", name: "bug", color: "marmalade" }];

// Friday 13 November 2026, 10:00 local.
const FRIDAY = new Date(2026, 10, 13, 10, 0);
const at = (y: number, m: number, d: number) => new Date(y, m - 1, d, 17, 0, 0, 0);

function parse(text: string, now = FRIDAY, skip: QuickKind[] = []) {
  const r = parseQuickAdd(text, { people, labels, meId: "p-me", now, skip: new Set(skip) });
  return { title: r.title, who: r.assignee?.user_id ?? null, priority: r.priority, labels: r.labels.map((l) => l.name), due: r.due?.getTime() ?? null };
}

describe("parseQuickAdd", () => {
  it.each([
    ["Fix the login tomorrow @sam !high #docs", { title: "Fix the login", who: "p-sam", priority: "high", labels: ["docs"], due: at(2026, 11, 14).getTime() }],
    ["call Sam by friday", { title: "call Sam", due: at(2026, 11, 20).getTime() }],
    ["pay rent by", { title: "pay rent by", due: null }],
    ["review #12 #docs", { title: "review #12", labels: ["docs"] }],
    ["tidy !low !high", { title: "tidy", priority: "high" }],
    ["pair @sam @sally", { title: "pair @sally", who: "p-sam" }],
    ["@me read it", { title: "read it", who: "p-me" }],
    ["ask @nobody", { title: "ask @nobody", who: null }],
    ["ask @lee", { title: "ask", who: "p-sam" }],
    ["write #doc #docs", { title: "write", labels: ["docs"] }],
    ["write #docu", { title: "write", labels: ["documentation"] }],
    ["fix #nolabel", { title: "fix #nolabel", labels: [] }],
    ["plan in 3 months", { title: "plan in 3 months", due: null }],
    ["plan in 3 days", { title: "plan", due: at(2026, 11, 16).getTime() }],
    ["plan in 2 weeks", { title: "plan", due: at(2026, 11, 27).getTime() }],
    ["due tomorrow, then deploy", { title: "then deploy", due: at(2026, 11, 14).getTime() }],
    ["ship it next week", { title: "ship it", due: at(2026, 11, 16).getTime() }],
    ["ship it on 2027-01-05", { title: "ship it", due: at(2027, 1, 5).getTime() }],
    ["ship it 21 nov", { title: "ship it", due: at(2026, 11, 21).getTime() }],
    ["ship it nov 1st", { title: "ship it", due: at(2027, 11, 1).getTime() }],
    ["ship it today.", { title: "ship it", due: at(2026, 11, 13).getTime() }],
    ["  ", { title: "", due: null }],
  ])("%j", (text, expected) => {
    expect(parse(text)).toMatchObject(expected);
  });

  it("reads a day that has passed at 17:00 as next year's", () => {
    expect(parse("ship it 21 nov", new Date(2026, 10, 21, 17, 30)).due).toBe(at(2027, 11, 21).getTime());
    expect(parse("ship it 21 nov", new Date(2026, 10, 21, 16, 30)).due).toBe(at(2026, 11, 21).getTime());
  });

  it("gives words back to the title for each recognition taken back", () => {
    const text = "Fix it tomorrow @sam !high #docs";
    expect(parse(text, FRIDAY, ["who", "priority", "labels", "due"])).toMatchObject({ title: text, who: null, priority: null, labels: [], due: null });
    expect(parse(text, FRIDAY, ["due"])).toMatchObject({ title: "Fix it tomorrow", who: "p-sam" });
  });
});

describe("parseDueWords", () => {
  it.each([
    [["tmr"], 1], [["by", "tmrw"], 2], [["on", "mon"], 2], [["due", "21st", "november"], 3], [["by"], null], [["in", "3", "months"], null], [["mo"], null],
  ])("%j takes %j tokens", (tokens, used) => {
    expect(parseDueWords(tokens, FRIDAY)?.used ?? null).toBe(used);
  });

  it("never reads today's weekday as today", () => {
    expect(parseDueWords(["fri"], FRIDAY)!.date).toEqual(at(2026, 11, 20));
    // Next week from a Sunday is the next day.
    expect(parseDueWords(["next", "week"], new Date(2026, 10, 15, 9))!.date).toEqual(at(2026, 11, 16));
  });
});

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { parseTable, planImport, readDate, readMapping, readRow, suggestMapping, type Mapping } from "../src/tasks/importTable.js";
import { api, signInAll, startTestService } from "./helpers.js";

describe("reading an imported table", () => {
  it("matches columns of other tools' exports by name, each column once", () => {
    const cases: [string[], Partial<Mapping>][] = [
      [["Task ID", "Name", "Section/Column", "Assignee", "Due Date", "Tags", "Notes", "Completed At"],
        { title: "Name", stage: "Section/Column", assignee: "Assignee", due: "Due Date", labels: "Tags", notes: "Notes", completed: "Completed At" }],
      [["Summary", "Status", "Priority", "Assignee", "Description", "Labels"],
        { title: "Summary", stage: "Status", priority: "Priority", assignee: "Assignee", notes: "Description", labels: "Labels" }],
      // "Title" wins over "Name" for the title; "Name" is then left for nobody.
      [[" title ", "Name", "Start date"], { title: " title ".trim(), start: "Start date", notes: null, assignee: null }],
      [["Foo", "Bar"], { title: null, stage: null }],
    ];
    for (const [headers, want] of cases) expect(suggestMapping(parseTable(headers.join(",") + "\nx").headers)).toMatchObject(want);
  });

  it("reads the dates exports write and says which it could not read", () => {
    const cases: [string, string | null | undefined][] = [
      ["2024-03-05", "2024-03-05T12:00:00.000Z"],
      ["2024-03-05T14:30:00Z", "2024-03-05T14:30:00.000Z"],
      ["2024/3/5", "2024-03-05T12:00:00.000Z"],
      ["03/05/2024", "2024-03-05T12:00:00.000Z"],
      ["5 Mar 2024", "2024-03-05T12:00:00.000Z"],
      ["March 5, 2024", "2024-03-05T12:00:00.000Z"],
      ["05/Mar/24 3:00 PM", "2024-03-05T12:00:00.000Z"],
      ["2024-02-30", null],
      ["next week", null],
      ["  ", undefined],
    ];
    for (const [text, want] of cases) expect([text, readDate(text)]).toEqual([text, want]);
  });

  it("reads rows through the mapping: untitled rows left out, priorities and labels normalised", () => {
    const t = parseTable('Name,Status,Priority,Due,Tags,Done\n"  Ship  it ",Doing,Urgent,soon,"a, b; a",yes\n,Doing,,,,\nPlain,,,2024-01-02,,');
    const mapping = { ...suggestMapping(t.headers), due: "Due", completed: "Done" };
    const rows = t.rows.map((r) => readRow(t.headers, r, mapping));
    expect(rows[0]).toMatchObject({ title: "Ship it", stage: "Doing", priority: "high", due_at: null, labels: ["a", "b"], completed: "now", unreadableDates: true });
    expect(rows[1]).toBeNull();
    expect(rows[2]).toMatchObject({ title: "Plain", stage: null, priority: "normal", due_at: "2024-01-02T12:00:00.000Z", completed: null, unreadableDates: false });
  });

  it("refuses more than 500 rows and a mapping to a column the file does not have", () => {
    expect(() => parseTable("Name\n" + "x\n".repeat(501))).toThrow("That file has 501 rows. Up to 500 can be imported at a time, so split it and import each part.");
    expect(parseTable("Name\n" + "x\n".repeat(500)).rows).toHaveLength(500);
    expect(() => readMapping({ title: "Nope" }, ["Name"])).toThrow("mapping.title names a column of the file, or null.");
  });

  it("plans stages up to the limit of 12, new labels, unknown people and titles already there", () => {
    const t = parseTable("Name,Stage,Who,Tags\n" + Array.from({ length: 12 }, (_, i) => `T${i},S${i},${i % 2 ? "mina@vorpin.test" : "Nobody Known"},${i < 2 ? "Red" : ""}`).join("\n"));
    const plan = planImport(t, { ...suggestMapping(t.headers), assignee: "Who" }, {
      stages: [{ id: "a", name: "To do", done: false }, { id: "b", name: "s0", done: false }, { id: "c", name: "Done", done: true }],
      labels: [{ id: "l", name: "red" }],
      people: [{ id: "m", name: "Mina Sol", email: "mina@vorpin.test" }],
      titles: new Set(["t3", "t4"]),
    });
    expect(plan.missing_stages).toEqual(["S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9"]);
    expect(plan.stages_over_limit).toEqual(["S10", "S11"]);
    expect(plan.new_labels).toEqual([]);
    expect(plan.unmatched_people).toEqual(["Nobody Known"]);
    expect(plan.already_there).toBe(2);
    expect(plan.sample).toHaveLength(5);
  });
});

describe("the import routes", () => {
  let service: DevService;
  let tokens: Map<string, string>;
  beforeAll(async () => {
    service = await startTestService();
    tokens = await signInAll(service);
  });
  afterAll(() => service?.stop());
  const as = (who: string, path: string, body: unknown) => api(service, path, { token: tokens.get(who)!, method: "POST", body });
  const csv = "Name,Section,Priority,Tags,Assignee\nFirst,Review,High,Launch,Mina Sol\nSecond,Done,,,\nThird,To do,Low,launch,Someone Else\n";

  it("previews with its own mapping, then imports with new stages and labels in one go", async () => {
    const preview = await as("mina", "/projects/5eed0a01/import/preview", { csv });
    expect(preview.status).toBe(200);
    expect(preview.body).toMatchObject({
      rows: 3, will_create: 3, missing_stages: ["Review"], new_labels: ["Launch"], unmatched_people: ["Someone Else"], already_there: 0,
      mapping: { title: "Name", stage: "Section", priority: "Priority", labels: "Tags", assignee: "Assignee" },
    });
    const done = await as("mina", "/projects/5eed0a01/import", { csv, mapping: preview.body.mapping, create_stages: true, create_labels: true });
    expect(done.status).toBe(201);
    expect(done.body).toEqual({ created: 3, stages_created: 1, labels_created: 1 });
    const list = (await api(service, "/projects/5eed0a01/tasks?scope=main", { token: tokens.get("mina")! })).body;
    expect(list.stages.map((s: { name: string }) => s.name)).toEqual(["To do", "Doing", "Review", "Done"]);
    const byTitle = (title: string) => list.tasks.find((t: { title: string }) => t.title === title);
    const review = list.stages.find((s: { name: string }) => s.name === "Review").id;
    expect(byTitle("First")).toMatchObject({ stage_id: review, priority: "high", sub_project_id: null });
    expect(byTitle("First").labels).toHaveLength(1);
    expect(byTitle("Third").labels).toEqual(byTitle("First").labels);
    expect(byTitle("Second").completed_at).not.toBeNull();
    expect(byTitle("Third").assignee_id).toBeNull();

    const again = await as("mina", "/projects/5eed0a01/import/preview", { csv });
    expect(again.body).toMatchObject({ already_there: 3, missing_stages: [], new_labels: [] });
  });

  it("lets only people who can work in the Main area import, and imports nothing from a refused table", async () => {
    expect((await as("victor", "/projects/5eed0a01/import/preview", { csv })).status).toBe(403);
    // Sana works in one Space only; imported tasks go into the Main area.
    const spaceOnly = await as("sana", "/projects/5eed0a01/import/preview", { csv });
    expect([spaceOnly.status, spaceOnly.body.message]).toEqual([403, "Only people with the Main area can import tasks."]);
    const before = (await api(service, "/projects/5eed0a01/tasks?scope=main", { token: tokens.get("olivia")! })).body.tasks.length;
    const big = "Name\n" + "x\n".repeat(501);
    const refused = await as("olivia", "/projects/5eed0a01/import", { csv: big, mapping: { title: "Name" }, create_stages: true, create_labels: true });
    expect(refused.status).toBe(400);
    expect(refused.body.message).toMatch(/^That file has 501 rows/);
    expect((await api(service, "/projects/5eed0a01/tasks?scope=main", { token: tokens.get("olivia")! })).body.tasks.length).toBe(before);
  });

  it("keeps a date without a time on its calendar day in the zones people live in", async () => {
    const table = "Name,Due date,Start date\nDated import,2024-03-05,5 Mar 2024\n";
    const preview = await as("mina", "/projects/5eed0a01/import/preview", { csv: table });
    expect((await as("mina", "/projects/5eed0a01/import", { csv: table, mapping: preview.body.mapping, create_stages: false, create_labels: false })).status).toBe(201);
    const list = (await api(service, "/projects/5eed0a01/tasks?scope=main", { token: tokens.get("mina")! })).body;
    const task = list.tasks.find((t: { title: string }) => t.title === "Dated import");
    const day = (iso: string, timeZone: string) => new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" }).format(new Date(iso));
    for (const zone of ["Pacific/Honolulu", "America/Los_Angeles", "America/New_York", "Europe/London", "Asia/Kolkata", "Asia/Tokyo", "Australia/Sydney"]) {
      expect([zone, day(task.due_at, zone), day(task.start_at, zone)]).toEqual([zone, "2024-03-05", "2024-03-05"]);
    }
  });

  it("counts titles already there only among the tasks the importer may see", async () => {
    // Task 5 is in Payroll, which adam (an admin) cannot see; olivia owns the workspace.
    const all = (await api(service, "/projects/5eed0a01/tasks", { token: tokens.get("olivia")! })).body.tasks as { number: number; title: string }[];
    const secret = all.find((t) => t.number === 5)!;
    const table = `Name\n"${secret.title.replace(/"/g, '""')}"\n`;
    expect((await as("olivia", "/projects/5eed0a01/import/preview", { csv: table })).body.already_there).toBe(1);
    expect((await as("adam", "/projects/5eed0a01/import/preview", { csv: table })).body.already_there).toBe(0);
  });
});

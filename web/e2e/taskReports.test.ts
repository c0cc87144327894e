// The workload and reports views in Debian's Chromium against the stand-in: a
// task dragged to another person and day, an overloaded day, and the report of
// 200 people saved as a PDF that qpdf accepts and as a ZIP of PNG pages, named
// by the UTC date in a time zone whose day differs from it.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { unzipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { holdWorker, until } from "./browser";
import { SCREENS, STUDIO, useTaskPageStack } from "./taskPageStack";

// A cell is named by the figures it draws and hidden words around them, which the browser joins with a space before a comma.
const cellName = (text: string) => new RegExp("^" + text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replaceAll(",", " ?,") + "$");

interface ListedTask {
  id: string;
  number: number;
  title: string;
  stage_id: string;
  assignee_id: string | null;
  due_at: string | null;
}

interface Listed {
  tasks: ListedTask[];
  stages: { id: string; is_done: boolean }[];
  people: { user_id: string; name: string }[];
}

const t = useTaskPageStack();
const { api, control, shoot } = t;
let downloads: string;

beforeAll(() => {
  downloads = mkdtempSync(join(tmpdir(), "vorpin-task-reports-"));
});

afterAll(() => {
  if (downloads) rmSync(downloads, { recursive: true, force: true });
});

const listed = () => api<Listed>(`/projects/${STUDIO}/tasks?scope=main`);
const addTask = (body: Record<string, unknown>) =>
  api<{ task: ListedTask }>(`/projects/${STUDIO}/tasks?scope=main`, { method: "POST", body }).then((a) => a.task);

/** Local midnight `days` from today, at `hour`. */
function dayAt(days: number, hour: number): Date {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, hour);
}

describe("the workload view in Chromium", () => {
  it("moves a dragged task to another person and day on the service, and marks a day of five tasks too much", async () => {
    const people = (await listed()).people;
    const adam = people.find((p) => p.name.startsWith("Adam"))!.user_id;
    const moving = await addTask({ title: "Check the venue", assignee_id: t.mina.person, due_at: dayAt(1, 10).toISOString(), estimate_minutes: 90 });
    for (let i = 1; i <= 5; i++) await addTask({ title: `Busy day ${i}`, assignee_id: adam, due_at: dayAt(3, 12).toISOString() });

    const context = await t.browser.newContext();
    try {
      const page = await t.signedInPage(context);
      await t.openTasks(page, "?scope=main&view=workload");
      await page.getByText("Open tasks by due day for the next two weeks.").waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: cellName("Adam: 5 tasks, too much") }).waitFor();
      await page.getByRole("button", { name: cellName("Me: 1 task, 1h 30m estimated") }).click();
      await page.getByRole("region", { name: "Those tasks" }).getByText("Check the venue").waitFor();
      await shoot(page, "workload");

      await control("DELETE", "/requests");
      const adamRow = page.getByRole("row").filter({ has: page.getByRole("rowheader", { name: "Adam", exact: true }) });
      // Cells after the name: Late, then the days from today.
      await page.getByRole("button", { name: cellName("Me: 1 task, 1h 30m estimated") }).dragTo(adamRow.getByRole("gridcell").nth(3));
      await page.getByText(new RegExp(`^#${moving.number} moved to Adam, due .+\\.$`)).waitFor({ timeout: 15_000 });
      const patches = (await control<{ requests: { method: string; path: string; body: unknown }[] }>("GET", "/requests")).requests
        .filter((r) => r.method === "PATCH");
      // The day changes, the time of day stays.
      expect(patches).toEqual([expect.objectContaining({ path: `/api/v1/tasks/${moving.id}`, body: { assignee_id: adam, due_at: dayAt(2, 10).toISOString() } })]);
      await until("the move on the service", async () => {
        const t = (await listed()).tasks.find((x) => x.id === moving.id);
        return t?.assignee_id === adam && t.due_at === dayAt(2, 10).toISOString();
      });

      // Back onto its own new cell: nothing is sent.
      await control("DELETE", "/requests");
      const cell = adamRow.getByRole("gridcell").nth(3);
      await cell.getByRole("button").click();
      await page.getByRole("region", { name: "Those tasks" }).getByRole("button", { name: /Check the venue/ }).dragTo(cell);
      await page.waitForTimeout(500);
      expect((await control<{ requests: { method: string }[] }>("GET", "/requests")).requests.filter((r) => r.method === "PATCH")).toEqual([]);
    } finally {
      await context.close();
    }
  });
});

describe("the reports view in Chromium", () => {
  it("saves the report of 200 people as a PDF that qpdf accepts and as a ZIP of PNG pages, dated by UTC", async () => {
    const names = Array.from({ length: 200 }, (_, i) => `Report Person ${String(i + 1).padStart(3, "0")}`);
    for (let i = 0; i < names.length; i += 20) {
      await Promise.all(names.slice(i, i + 20).map(async (name, j) => {
        const { id } = await control<{ id: string }>("POST", "/chat/people", { workspace: "studio", name });
        await control("POST", "/tasks/seed", { workspace: "studio", count: 1 + ((i + j) % 3), assignee: id, title: `${name} task {n}`, stage: "To do" });
      }));
    }
    const list = await listed();
    const done = new Set(list.stages.filter((s) => s.is_done).map((s) => s.id));
    const open = list.tasks.filter((t) => !done.has(t.stage_id));
    const rows = new Set(open.map((t) => t.assignee_id)).size;
    expect(rows).toBeGreaterThan(200);
    const pages = 1 + Math.ceil((rows - 12) / 22);

    // A zone whose day differs from UTC's now: 11 hours behind before 11:00 UTC, 14 ahead after.
    const timezoneId = new Date().getUTCHours() < 11 ? "Pacific/Pago_Pago" : "Pacific/Kiritimati";
    const context = await t.browser.newContext({ timezoneId, acceptDownloads: true });
    try {
      const page = await t.signedInPage(context);
      expect(await page.evaluate(() => new Date().getDate() !== new Date().getUTCDate())).toBe(true);
      await t.openTasks(page, "?scope=main&view=reports");
      await page.getByRole("heading", { name: "Task report" }).waitFor({ timeout: 30_000 });
      await page.getByText(`Main · ${list.tasks.length} tasks in this view`).waitFor();
      const figure = page.locator(".task-report-figure").filter({ hasText: "Open tasks" });
      expect(await figure.locator("strong").textContent()).toBe(String(open.length));
      await shoot(page, "reports");
      await page.getByRole("button", { name: "Show the weeks as a table" }).click();
      await page.getByRole("columnheader", { name: "Week of" }).waitFor();
      await page.getByRole("button", { name: "Show the people as a table" }).click();
      await page.getByRole("table", { name: "Open work by person" }).getByRole("columnheader", { name: "Late" }).waitFor();
      await shoot(page, "reports-tables");

      const save = async (button: string) => {
        const before = new Date().toISOString().slice(0, 10);
        const [download] = await Promise.all([page.waitForEvent("download", { timeout: 60_000 }), page.getByRole("button", { name: button }).click()]);
        const after = new Date().toISOString().slice(0, 10);
        const path = join(downloads, download.suggestedFilename());
        await download.saveAs(path);
        return { name: download.suggestedFilename(), path, days: [before, after] };
      };

      const pdf = await save("Save PDF");
      expect(pdf.days.map((d) => `Vorpin-task-report-${d}.pdf`)).toContain(pdf.name);
      const checked = execFileSync("qpdf", ["--check", pdf.path], { encoding: "utf8" });
      expect(checked).toContain("No syntax or stream encoding errors found");
      expect(execFileSync("qpdf", ["--show-npages", pdf.path], { encoding: "utf8" }).trim()).toBe(String(pages));
      copyFileSync(pdf.path, join(SCREENS, "tasks-report-200-people.pdf"));

      const zip = await save("Save PNG");
      expect(zip.days.map((d) => `Vorpin-task-report-${d}-images.zip`)).toContain(zip.name);
      const base = zip.name.replace(/-images\.zip$/, "");
      const entries = unzipSync(readFileSync(zip.path));
      expect(Object.keys(entries)).toEqual(Array.from({ length: pages }, (_, i) => `${base}-${i + 1}.png`));
      for (const bytes of Object.values(entries)) expect([...bytes.subarray(0, 4)]).toEqual([0x89, 0x50, 0x4e, 0x47]);
      await page.getByRole("button", { name: "Save PNG" }).waitFor();

      // An export under way can be stopped: nothing is saved, no error shows, and the buttons come back.
      // The report's worker is held back until then, so the export is surely still under way.
      const release = await holdWorker(page, "report");
      let saved = 0;
      page.on("download", () => saved++);
      await page.getByRole("button", { name: "Save PDF" }).click();
      await page.getByRole("button", { name: "Saving…" }).waitFor();
      await shoot(page, "reports-exporting");
      await page.getByRole("button", { name: "Cancel" }).click();
      await until("the buttons to come back", async () => !(await page.getByRole("button", { name: "Save PDF" }).isDisabled()), 30_000);
      await release();
      expect(await page.getByRole("button", { name: "Cancel" }).count()).toBe(0);
      expect(await page.getByRole("alert").count()).toBe(0);
      // A cancelled save that got through anyway would have landed by the time a new one does.
      const again = await save("Save PDF");
      expect(again.name).toMatch(/\.pdf$/);
      expect(saved).toBe(1);
    } finally {
      await context.close();
    }
  }, 240_000);
});

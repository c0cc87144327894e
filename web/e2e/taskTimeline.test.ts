// The dated task views in Debian's Chromium against the stand-in: a Gantt link
// that would close a loop is refused before any request, a link that closes
// none is stored, the start handle dragged past the due never stores a start
// after the due, timeline and calendar moves. Screens of the three views.
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { until } from "./browser";
import { SCREENS, STUDIO, useTaskPageStack } from "./taskPageStack";
import { saveScreenAs } from "./screens";

interface Made {
  id: string;
  title: string;
  due_at: string | null;
  start_at: string | null;
  depends_on: string[];
}

const t = useTaskPageStack();
const DAY = 86_400_000;

/** Today's UTC midnight plus `days`, at `hour` UTC (the browser runs in UTC too). */
function day(days: number, hour: number): string {
  const d = new Date();
  d.setUTCHours(hour, 0, 0, 0);
  return new Date(d.getTime() + days * DAY).toISOString();
}

const make = (title: string, more: Record<string, unknown>) =>
  t.api<{ task: Made }>(`/projects/${STUDIO}/tasks?scope=main`, { method: "POST", body: { title, ...more } }).then((a) => a.task);
const read = async (id: string) => (await t.api<{ tasks: Made[] }>(`/projects/${STUDIO}/tasks?scope=main`)).tasks.find((x) => x.id === id)!;

async function ganttPage(context: BrowserContext): Promise<Page> {
  const page = await t.signedInPage(context);
  await t.openTasks(page, "?scope=main&view=gantt");
  await page.getByRole("group", { name: "Range" }).waitFor({ timeout: 30_000 });
  return page;
}

/** Presses at the middle of `from`, moves in steps, releases at (x, y). */
async function dragTo(page: Page, from: { x: number; y: number; width: number; height: number }, x: number, y: number) {
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 8, from.y + from.height / 2, { steps: 3 });
  await page.mouse.move(x, y, { steps: 12 });
  await page.mouse.up();
}

describe("the dated task views in Chromium", () => {
  it("refuses a Gantt link that would close a loop of three with the sentence and no request, and stores one that closes none", async () => {
    const first = await make("Pour the footings", { due_at: day(0, 15) });
    const second = await make("Raise the frame", { due_at: day(1, 15), depends_on: [first.id] });
    const third = await make("Fit the roof", { due_at: day(2, 15), depends_on: [second.id] });
    const context = await t.browser.newContext({ timezoneId: "UTC" });
    try {
      const page = await ganttPage(context);
      await t.shoot(page, "gantt");
      const firstRow = page.locator(`[data-gantt-row="${first.id}"] .gantt-lane`);
      const thirdRow = page.locator(`[data-gantt-row="${third.id}"] .gantt-lane`);
      await firstRow.waitFor();
      const logged = Math.max(0, ...(await t.requests()).map((r) => r.seq));

      // The roof onto the footings: the footings would wait for the roof, which waits for them through the frame.
      const roofDot = (await page.getByRole("button", { name: "Link Fit the roof to a task that waits for it" }).boundingBox())!;
      const footings = (await firstRow.boundingBox())!;
      await dragTo(page, roofDot, footings.x + footings.width - 40, footings.y + footings.height / 2);
      await page.getByText("Those couldn't be linked.").waitFor({ timeout: 10_000 });
      const since = (await t.requests()).filter((r) => r.seq > logged);
      expect(since.filter((r) => r.method !== "GET" && r.path.includes("/tasks/"))).toEqual([]);
      expect((await read(first.id)).depends_on).toEqual([]);

      // The footings onto the roof closes no loop: the roof now waits for both.
      const footingsDot = (await page.getByRole("button", { name: "Link Pour the footings to a task that waits for it" }).boundingBox())!;
      const roof = (await thirdRow.boundingBox())!;
      await dragTo(page, footingsDot, roof.x + roof.width - 40, roof.y + roof.height / 2);
      await until("the new wait on the service", async () => (await read(third.id)).depends_on.includes(first.id));
      expect((await read(third.id)).depends_on).toEqual([second.id, first.id]);
    } finally {
      await context.close();
    }
  });

  it("stores a start on or before the due when the start handle is dragged past it", async () => {
    // The start's time of day (20:00) is later than the due's (08:00): moved onto the due day as it is, it would lie after the due.
    const task = await make("Paint the hall", { start_at: day(0, 20), due_at: day(2, 8) });
    const context = await t.browser.newContext({ timezoneId: "UTC" });
    try {
      const page = await ganttPage(context);
      const handle = page.getByRole("slider", { name: "Start of Paint the hall" });
      const box = (await handle.boundingBox())!;
      const dayWidth = (await page.locator(".gantt-lane").first().boundingBox())!.width / 14;
      await dragTo(page, box, box.x + 6 * dayWidth, box.y + box.height / 2);
      await until("the new start on the service", async () => (await read(task.id)).start_at !== task.start_at);
      const stored = await read(task.id);
      expect(stored.due_at).toBe(task.due_at);
      expect(Date.parse(stored.start_at!)).toBeLessThanOrEqual(Date.parse(stored.due_at!));
      expect(stored.start_at!.slice(0, 10)).toBe(stored.due_at!.slice(0, 10));
      // The bar is one day long once the answer is in.
      await page.getByRole("button", { name: "Paint the hall, 1 day" }).waitFor({ timeout: 10_000 });
    } finally {
      await context.close();
    }
  });

  it("moves a timeline chip by whole days and not for less than half a day, and a calendar drop moves both dates", async () => {
    const tiles = await make("Grout the tiles", { due_at: day(1, 12) });
    const skirting = await make("Fix the skirting", { start_at: day(0, 9), due_at: day(1, 17) });
    const context = await t.browser.newContext({ timezoneId: "UTC" });
    try {
      const page = await t.signedInPage(context);
      await t.openTasks(page, "?scope=main&view=timeline");
      const chip = page.getByRole("button", { name: /^Grout the tiles ?, due / });
      await chip.waitFor({ timeout: 30_000 });
      const dayWidth = (await page.locator(".timeline-scroll").boundingBox())!.width / 14;
      const logged = Math.max(0, ...(await t.requests()).map((r) => r.seq));
      let box = (await chip.boundingBox())!;
      await dragTo(page, box, box.x + box.width / 2 + dayWidth * 0.3, box.y + box.height / 2);
      box = (await chip.boundingBox())!;
      await dragTo(page, box, box.x + box.width / 2 + dayWidth * 2, box.y + box.height / 2);
      await until("the timeline move on the service", async () => (await read(tiles.id)).due_at !== tiles.due_at);
      expect((await read(tiles.id)).due_at).toBe(day(3, 12));
      const changes = (await t.requests()).filter((r) => r.seq > logged && r.method === "PATCH");
      expect(changes.map((r) => r.body)).toEqual([{ due_at: day(3, 12) }]);

      await t.openTasks(page, "?scope=main&view=calendar");
      const calendarChip = page.locator(".calendar-chip", { hasText: "Fix the skirting" });
      await calendarChip.waitFor({ timeout: 30_000 });
      const cells = page.locator(".calendar-day");
      const from = await calendarChip.evaluate((el) => [...document.querySelectorAll(".calendar-day")].indexOf(el.closest(".calendar-day")!));
      const shift = from + 3 < 42 ? 3 : -3;
      await calendarChip.dragTo(cells.nth(from + shift));
      await until("the calendar move on the service", async () => (await read(skirting.id)).due_at !== skirting.due_at);
      const moved = await read(skirting.id);
      expect([moved.start_at, moved.due_at]).toEqual([day(shift, 9), day(1 + shift, 17)]);
    } finally {
      await context.close();
    }
  });

  it("shows the timeline and the calendar, and dates outside the Gantt's range", async () => {
    await make("Order the tiles", { due_at: day(1, 12) });
    await make("Book the inspector", { due_at: day(40, 12) });
    await make("File the permit", { due_at: day(-20, 12) });
    const context = await t.browser.newContext({ timezoneId: "UTC" });
    const narrow = async (page: Page, name: string) => {
      await page.setViewportSize({ width: 420, height: 760 });
      await page.waitForTimeout(300);
      await saveScreenAs(page, join(SCREENS, `tasks-${name}-420x760.png`));
      await page.setViewportSize({ width: 1280, height: 840 });
    };
    try {
      const page = await t.signedInPage(context);
      await t.openTasks(page, "?scope=main&view=timeline");
      await page.getByText("Each task sits on the day it is due. Drag one sideways to change its date.").waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: /^Order the tiles ?, due / }).waitFor();
      await t.shoot(page, "timeline");
      await narrow(page, "timeline");
      await t.openTasks(page, "?scope=main&view=gantt");
      await page.getByRole("button", { name: "Show dates for Book the inspector" }).waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: /^Show dates for File the permit: Due .* · 20 days late$/ }).waitFor();
      await t.shoot(page, "gantt-outside");
      await narrow(page, "gantt");
      await t.openTasks(page, "?scope=main&view=calendar");
      await page.getByRole("grid", { name: "Tasks by due day" }).waitFor({ timeout: 30_000 });
      await page.locator(".calendar-day.is-today .calendar-number").click();
      await page.getByText("That day").waitFor();
      await t.shoot(page, "calendar");
      await narrow(page, "calendar");
    } finally {
      await context.close();
    }
  });
});

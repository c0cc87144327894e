// The task page in Debian's Chromium against the stand-in: its views, drag and
// drop, a bulk change, an address scope that is no scope, a shared view with an
// unknown key, the time page's editor, and the cache leaving with a sign-out.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it, onTestFailed } from "vitest";
import { until } from "./browser";
import { openTasks as openTaskPage } from "./taskPageSession";
import { STUDIO, useTaskPageStack } from "./taskPageStack";

interface ListedTask {
  id: string;
  number: number;
  title: string;
  stage_id: string;
  position: number;
  priority: string;
}

const GARDEN = "5eed0b02";

const t = useTaskPageStack();
const { api, control, requests, signedInPage, openTasks, shoot } = t;

const listed = (project: string, scope = "all") =>
  api<{ tasks: ListedTask[]; stages: { id: string; name: string }[] }>(`/projects/${project}/tasks?scope=${scope}`);

describe("the task page in Chromium", () => {
  it("shows its views, moves a dragged card to another stage on the service, and changes 200 chosen tasks once each", async () => {
    await control("POST", "/tasks/labels", { workspace: "studio", labels: [{ name: "docs", color: "mint" }, { name: "bug", color: "marmalade" }] });
    await control("POST", "/tasks/seed", { workspace: "studio", count: 200, title: "Batch task {n}", stage: "To do" });
    const context = await t.browser.newContext();
    try {
      const page = await signedInPage(context);
      await openTasks(page, "?scope=main&view=board");
      const board = page.getByText("Drag a card to move it. Everyone sees it move live.");
      await board.waitFor({ timeout: 30_000 });
      await shoot(page, "board");

      // Drag "Renew the design tool licences" from To do onto the Doing column.
      const card = page.getByRole("group", { name: "Renew the design tool licences", exact: true });
      const doing = page.getByLabel("Doing", { exact: true });
      const from = (await card.boundingBox())!;
      const to = (await doing.boundingBox())!;
      await page.mouse.move(from.x + 20, from.y + 20);
      await page.mouse.down();
      await page.mouse.move(from.x + 40, from.y + 30, { steps: 4 });
      await page.mouse.move(to.x + to.width / 2, to.y + 80, { steps: 12 });
      await page.mouse.up();
      const stages = (await listed(STUDIO, "main")).stages;
      const doingId = stages.find((s) => s.name === "Doing")!.id;
      await until("the card's move on the service", async () =>
        (await listed(STUDIO, "main")).tasks.find((t) => t.title === "Renew the design tool licences")?.stage_id === doingId);
      const moves = (await requests()).filter((r) => r.method === "POST" && r.path.endsWith("/move"));
      expect(moves.map((m) => m.body)).toEqual([{ stage_id: doingId, before_id: null }]);

      await openTasks(page, "?scope=main&view=swimlanes");
      await page.getByText("One lane per").waitFor();
      await shoot(page, "swimlanes");

      await openTasks(page, "?scope=main&view=list");
      await page.getByRole("heading", { name: /^Today/ }).waitFor();
      await page.getByRole("button", { name: /^Filters/ }).click();
      await shoot(page, "list-filters");
      await page.keyboard.press("Escape");

      // Every open task shown, then one priority for all of them.
      await control("DELETE", "/requests");
      await page.getByRole("checkbox", { name: /^Choose Batch task/ }).first().check();
      await page.getByRole("button", { name: "All shown" }).click();
      await shoot(page, "bulk-bar");
      const chosen = Number((await page.locator(".bulk-bar strong").textContent())!.split(" ")[0]);
      expect(chosen).toBeGreaterThanOrEqual(200);
      await page.getByRole("combobox", { name: "Priority…" }).selectOption("high");
      await page.getByText(`Changed ${chosen} tasks.`).waitFor({ timeout: 60_000 });
      const patches = (await requests()).filter((r) => r.method === "PATCH");
      expect(patches).toHaveLength(chosen);
      expect(new Set(patches.map((p) => p.path)).size).toBe(chosen);
      const batch = (await listed(STUDIO, "main")).tasks.filter((t) => t.title.startsWith("Batch task"));
      expect(batch.every((t) => t.priority === "high")).toBe(true);

      // A saved view, then the dialog that saves one.
      await page.getByRole("button", { name: "Save this view" }).waitFor({ state: "detached" });
      await openTasks(page, "?scope=main&view=list&pri=high");
      await page.getByRole("button", { name: "Save this view" }).click();
      await shoot(page, "save-view");
    } finally {
      await context.close();
    }
  });

  it("makes no request with an address scope that is no scope, and applies only the known keys of a shared view", async () => {
    const view = await api<{ view: { id: string; name: string } }>(`/projects/${STUDIO}/views?scope=main`, {
      method: "POST",
      body: { name: "Odd view", params: "view=list&who=me&evil=1&scope=..%2Fx&task=new", visibility: "shared" },
    });
    const context = await t.browser.newContext();
    try {
      const page = await signedInPage(context);
      await control("DELETE", "/requests");
      await openTasks(page, "?scope=..%2Fx");
      await page.getByRole("button", { name: /^Task view:/ }).waitFor();
      const asked = (await requests()).map((r) => r.path + JSON.stringify(r.query));
      expect(asked.filter((a) => a.includes("..") || a.includes("%2F") || a.includes("%2E"))).toEqual([]);
      expect(asked.some((a) => a.includes(`/projects/${STUDIO}/tasks`))).toBe(true);

      await openTasks(page, "?scope=main");
      await page.getByRole("button", { name: view.view.name, exact: true }).click();
      await page.waitForURL((url) => url.searchParams.get("who") === "me");
      const query = new URL(page.url()).searchParams;
      expect([...query.keys()].sort()).toEqual(["view", "who"]);
    } finally {
      await context.close();
    }
  });

  it("keeps a 26-hour entry as it was when its editor closes with Done, and shows the time page", async () => {
    const started = new Date(Date.now() - 30 * 3_600_000);
    const stopped = new Date(started.getTime() + 26 * 3_600_000);
    const { entry } = await api<{ entry: { id: string; started_at: string; stopped_at: string } }>(`/projects/${GARDEN}/time`, {
      method: "POST",
      body: { task_id: null, started_at: started.toISOString(), stopped_at: stopped.toISOString() },
    });
    const context = await t.browser.newContext();
    try {
      const page = await signedInPage(context);
      await page.goto(`${t.stack.webOrigin}/p/${GARDEN}/time`);
      await page.getByRole("heading", { name: "Did this one run too long?" }).waitFor({ timeout: 60_000 });
      await shoot(page, "time");
      await page.getByRole("button", { name: "Fix" }).first().click();
      const editor = page.getByRole("dialog", { name: "Fixing this entry" });
      await editor.getByText("= 26h 00m").waitFor();
      await shoot(page, "time-editor");
      await editor.getByRole("button", { name: "Done" }).click();
      await editor.waitFor({ state: "detached" });
      const { entries } = await api<{ entries: { id: string; started_at: string; stopped_at: string }[] }>(`/projects/${GARDEN}/time?days=14`);
      expect(entries.find((e) => e.id === entry.id)).toMatchObject({ started_at: entry.started_at, stopped_at: entry.stopped_at });

      // A timer without a task runs on the page and in the header, and stops from there.
      await page.getByRole("button", { name: "Just start, name it later" }).click();
      await page.getByRole("timer").waitFor();
      await page.getByText("Timer started.").waitFor();
      await shoot(page, "time-running");
      await page.getByRole("button", { name: "Stop the timer" }).click();
      await page.getByText(/^Timer stopped\. /).waitFor();
      expect((await api<{ running: unknown }>("/timer")).running).toBeNull();
    } finally {
      await context.close();
    }
  });

  it("empties the account's task cache at a sign-out from the menu and at a forced one", async () => {
    const rows = (page: Page, uid: string) =>
      page.evaluate(
        (account) =>
          new Promise<number>((resolve, reject) => {
            // Opening a database that is not there would make an empty one, which the
            // client's own open would then have to upgrade: a gone database has no rows.
            void indexedDB.databases().then((all) => {
              if (!all.some((d) => d.name === "vorpin.taskStore.v1")) return resolve(0);
              const open = indexedDB.open("vorpin.taskStore.v1");
              open.onerror = () => reject(open.error);
              // The sign-out may be deleting the database: this check waits for the next one.
              open.onblocked = () => reject(new Error("the task database is being replaced"));
              open.onsuccess = () => {
                const db = open.result;
                // Held open, this connection would keep the client's next upgrade or delete waiting.
                db.onversionchange = () => db.close();
                if (!db.objectStoreNames.contains("tasks")) return db.close(), resolve(0);
                const count = db.transaction("tasks").objectStore("tasks").index("account").count(account);
                count.onsuccess = () => (db.close(), resolve(count.result));
                count.onerror = () => (db.close(), reject(count.error));
              };
            }, reject);
          }),
        uid,
      );
    // Where the test was when it failed: some of the steps below (a close, a page's own script) have no limit of their own.
    let at = "";
    onTestFailed(() => void process.stderr.write(`the task cache test failed at: ${at}\n`));
    for (const how of ["menu", "forced"] as const) {
      at = `${how}: a new context`;
      const context = await t.browser.newContext();
      try {
        at = `${how}: the sign-in`;
        const page = await signedInPage(context);
        at = `${how}: the task page`;
        await openTasks(page, "?scope=main&view=list");
        at = `${how}: the sign-out`;
        await until("the cached tasks", async () => (await rows(page, t.mina.uid)) > 0, 30_000);
        if (how === "menu") {
          // While the service is told (at most four seconds), a sync still signed in writes the
          // rows again after the first clear: they must go too.
          await control("POST", "/faults", { method: "POST", path: "/me/sign-out", hang: true, count: 1 });
          await page.getByRole("button", { name: "Your account" }).first().click();
          await page.getByRole("menuitem", { name: "Sign out" }).click();
          await until("the first clear", async () => (await rows(page, t.mina.uid)) === 0, 10_000);
          await page.evaluate(() => window.dispatchEvent(new Event("focus")));
          // On a busy machine the four seconds may end before that sync got its answer: then
          // nothing was written again, and the check below holds all the same.
          await until("the rows written again meanwhile, or the sign-out done", async () =>
            (await rows(page, t.mina.uid)) > 0 || !new URL(page.url()).pathname.endsWith("/tasks"), 10_000);
        } else {
          await control("POST", "/faults", { path: "/timer", status: 401, body: { code: "signed_out", message: "Your sign-in has ended. Sign in again." }, count: 5 });
          await page.evaluate(() => window.dispatchEvent(new Event("focus")));
          await page.reload();
        }
        // Signed out, a browser shows sign-in, or at "/" the marketing home (once no session is held).
        await until("the signed-out page", async () => {
          const path = new URL(page.url()).pathname;
          return path === "/signin" || (path === "/" && (await page.getByRole("link", { name: "Sign in", exact: true }).count()) > 0) || undefined;
        }, 60_000);
        await until(`an empty task cache after the ${how} sign-out`, async () => (await rows(page, t.mina.uid)) === 0, 30_000);
      } finally {
        at = `${how}: closing the context`;
        await control("DELETE", "/faults");
        await context.close();
      }
    }
  });
});

describe("a task's panel, quick add and my tasks in Chromium", () => {
  // One sign-in for both: the stand-in sends an address only a few links in a quarter of an hour,
  // and the tests above used them, so its clock moves past that window first.
  let context: BrowserContext;
  let page: Page;
  beforeAll(async () => {
    await control("POST", "/clock", { advance_ms: 16 * 60_000 });
    context = await t.browser.newContext();
    page = await signedInPage(context);
  });
  afterAll(async () => {
    await context?.close();
  });

  it("saves a title closed within the pause, brings back a comment whose delete failed, and offers no wait that closes a loop", async () => {
    const made = (title: string, more: Record<string, unknown> = {}) =>
      api<{ task: ListedTask }>(`/projects/${STUDIO}/tasks?scope=main`, { method: "POST", body: { title, ...more } }).then((a) => a.task);
    const first = await made("Book the venue");
    const second = await made("Print the posters", { depends_on: [first.id] });
    const third = await made("Hang the posters", { depends_on: [second.id] });
    const other = await made("Order snacks");
    await openTasks(page, `?scope=main&view=list&task=${first.id}`);
    const panel = page.getByRole("dialog", { name: `Task #${first.number}` });
    await panel.waitFor({ timeout: 30_000 });
    await panel.getByRole("button", { name: /^Follow/ }).waitFor();
    await shoot(page, "panel");

    // Closed well within the 800 ms pause: the title still goes out.
    await panel.getByLabel("Title").fill("Book the venue for May");
    await panel.getByRole("button", { name: "Close", exact: true }).click();
    await panel.waitFor({ state: "detached" });
    await until("the title on the service", async () => (await listed(STUDIO, "main")).tasks.find((t) => t.id === first.id)?.title === "Book the venue for May");

    // The same when the save cannot reach the service: the panel is gone, so the failure is told.
    const cutOff = (route: import("playwright-core").Route) => (route.request().method() === "PATCH" ? route.abort() : route.fallback());
    await page.route("**/tasks/*", cutOff);
    await openTasks(page, `?scope=main&view=list&task=${other.id}`);
    const otherPanel = page.getByRole("dialog", { name: `Task #${other.number}` });
    await otherPanel.getByLabel("Title").fill("Order snacks and drinks");
    await otherPanel.getByRole("button", { name: "Close", exact: true }).click();
    await otherPanel.waitFor({ state: "detached" });
    await page.getByText("We couldn't reach Vorpin. Check your connection and try again.").waitFor();
    await page.unroute("**/tasks/*", cutOff);
    expect((await listed(STUDIO, "main")).tasks.find((t) => t.id === other.id)?.title).toBe("Order snacks");

    await openTasks(page, `?scope=main&view=list&task=${first.id}`);
    await panel.waitFor();
    await panel.getByRole("button", { name: "Add a task it waits for" }).click();
    const choices = await panel.getByRole("combobox", { name: "Add a task it waits for" }).locator("option").allTextContents();
    expect(choices.some((c) => c.includes(other.title))).toBe(true);
    expect(choices.some((c) => c.includes(second.title) || c.includes(third.title))).toBe(false);
    await panel.getByRole("combobox", { name: "Add a task it waits for" }).selectOption({ label: `#${other.number} ${other.title}` });
    await panel.getByRole("button", { name: `Stop waiting for ${other.title}` }).waitFor();

    // A schedule from a task without a date is named for today, never past day 28.
    const day = Math.min(new Date().getDate(), 28);
    await panel.getByLabel("Repeats").selectOption({ label: `On day ${day} of every month` });
    await page.getByText(`A new \u201cBook the venue for May\u201d will be made on day ${day} of every month, done or not.`, { exact: false }).waitFor();
    const schedules = await api<{ recurring: { title: string; every: string; day_of_month: number }[] }>(`/projects/${STUDIO}/recurring`);
    expect(schedules.recurring).toEqual([expect.objectContaining({ title: "Book the venue for May", every: "month", day_of_month: day })]);

    await panel.getByRole("textbox", { name: "Comment" }).fill("The hall is free on the 3rd.");
    await panel.getByRole("textbox", { name: "Comment" }).press("Control+Enter");
    const comment = panel.locator(".task-comment", { hasText: "The hall is free on the 3rd." });
    await comment.waitFor();
    await panel.getByText("made this task").waitFor();
    await shoot(page, "panel-activity");

    await control("POST", "/tasks/hold", { status: 500 });
    await comment.getByRole("button", { name: "Delete your comment" }).click();
    // Gone at once, back once the service refused, with the service's sentence.
    await page.getByText("Something went wrong on our side. Try again in a moment.").waitFor();
    await comment.waitFor();
    const deletes = (await requests("/comments/*")).filter((r) => r.method === "DELETE");
    expect(deletes.map((r) => r.status)).toEqual([500]);

    // Archived from the panel's menu, then brought back from the task page.
    await panel.getByRole("button", { name: "More for this task" }).click();
    await page.getByRole("menuitem", { name: "Archive" }).click();
    await page.getByText("Archived. Bring it back from the archive button on the Tasks page.").waitFor();
    await panel.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "More task actions" }).click();
    await page.getByRole("menuitem", { name: "Archived tasks" }).click();
    const archive = page.getByRole("dialog", { name: "Archived tasks" });
    await archive.getByText("Book the venue for May").waitFor();
    await shoot(page, "archive");
    await archive.getByRole("button", { name: "Bring back" }).first().click();
    await page.getByText("\u201cBook the venue for May\u201d is back on the lists.").waitFor();
    await until("the task back on the lists", async () => (await listed(STUDIO, "main")).tasks.some((t) => t.id === first.id));
    const comments = await api<{ comments: unknown[] }>(`/tasks/${first.id}/comments`);
    expect(comments.comments).toHaveLength(1);
  });

  it("makes a task from one line with the key C, and lists it under my tasks", async () => {
    await openTasks(page, "?scope=main&view=list");
    await page.locator("body").click({ position: { x: 5, y: 300 } });
    await page.keyboard.press("c");
    const dialog = page.getByRole("dialog", { name: "Quick add" });
    await dialog.waitFor();
    await dialog.getByLabel("What needs doing?").fill("Call the printer tomorrow @me !high");
    await dialog.getByText("High", { exact: true }).waitFor();
    await shoot(page, "quick-add");
    await dialog.getByLabel("What needs doing?").press("Enter");
    await page.getByText(/^Made #\d+: Call the printer$/).waitFor();
    const task = (await listed(STUDIO, "all")).tasks.find((t) => t.title === "Call the printer") as (ListedTask & { due_at: string; assignee_id: string }) | undefined;
    expect(task?.priority).toBe("high");
    const due = new Date(task!.due_at);
    expect(due.getHours()).toBe(17);

    await page.goto(t.stack.webOrigin + "/tasks");
    await page.getByRole("heading", { name: "My tasks" }).waitFor({ timeout: 30_000 });
    await page.getByRole("link", { name: /Call the printer/ }).waitFor();
    await shoot(page, "my-tasks");
    await page.getByRole("link", { name: /Call the printer/ }).click();
    await page.getByRole("dialog", { name: `Task #${task!.number}` }).waitFor({ timeout: 30_000 });
  });

  it("labels a quick-added task with a label its workspace's starter made", async () => {
    const made = await api<{ project: { short_id: string } }>("/projects", {
      method: "POST",
      body: { name: "Rocket Garage", main_space_name: "Main", color: "mint", visibility: "private", discoverable: false, invites: [], description: "", starter: "product" },
    });
    const ref = made.project.short_id;
    await openTaskPage(t.stack, page, ref, "?view=list");
    await page.locator("body").click({ position: { x: 5, y: 300 } });
    await page.keyboard.press("c");
    const dialog = page.getByRole("dialog", { name: "Quick add" });
    await dialog.getByLabel("What needs doing?").fill("Write the changelog #feature");
    await dialog.locator(".quick-chip", { hasText: "feature" }).waitFor({ timeout: 30_000 });
    await dialog.getByLabel("What needs doing?").press("Enter");
    await page.getByText(/^Made #\d+: Write the changelog$/).waitFor({ timeout: 30_000 });
    const list = await api<{ tasks: { title: string; labels: string[] }[]; labels: { id: string; name: string }[] }>(`/projects/${ref}/tasks`);
    const feature = list.labels.find((l) => l.name === "feature");
    expect(list.tasks.find((task) => task.title === "Write the changelog")?.labels).toEqual([feature!.id]);
  });
});

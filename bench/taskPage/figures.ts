// Task page figures, from the built client (as the shell ships it) in Debian's Chromium
// against the stand-in, on the list view of a workspace's 5,000 tasks and more:
//   - 500 task.changed events in 2 s, made by real changes on the service: the longest
//     main-thread task while they arrive (by the long-task observer, and in CPU time from
//     a trace), and the rows the device's task store writes for them against the tasks
//     they changed;
//   - the longest task while the list is scrolled through from top to bottom.
import { writeFileSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";
import { launchChromium, until } from "../../web/e2e/browser";
import { startSignInStack, type SignInStack } from "../../web/e2e/signinStack";
import { openTasks, signedInPage } from "../../web/e2e/taskPageSession";
import { controlCalls, MINA, signInSeed, type SeedSession } from "../../web/e2e/standInCalls";
import { describeMainThread, watchMainThread } from "../lib/mainThread";

const STUDIO = "5eed0a01";
const SEEDED = 5_000;
const EVENTS = 500;
const SPREAD_MS = 2_000;
// The device store tells the page what it wrote under this name, and keeps its rows in this database.
const STORED_EVENT = "vorpin:tasks-stored";
const TASK_DB = "vorpin.taskStore.v1";
// VORPIN_BENCH_TRACE=PREFIX keeps fuller traces (layout, paint, scripts) in PREFIX-storm.json and PREFIX-scroll.json;
// VORPIN_BENCH_PROFILE=PREFIX CPU profiles in PREFIX-storm.cpuprofile and PREFIX-scroll.cpuprofile.
const TRACE = process.env.VORPIN_BENCH_TRACE;
const PROFILE = process.env.VORPIN_BENCH_PROFILE;
const traced = (part: string) => ({
  ...(TRACE ? { categories: "devtools.timeline,disabled-by-default-devtools.timeline,toplevel,v8.execute,blink.user_timing", keep: (events: unknown[]) => writeFileSync(`${TRACE}-${part}.json`, JSON.stringify(events)) } : {}),
  ...(PROFILE ? { profile: (profile: unknown) => writeFileSync(`${PROFILE}-${part}.cpuprofile`, JSON.stringify(profile)) } : {}),
});

let stack: SignInStack;
let browser: Browser;
let page: Page;
let mina: SeedSession;
const control = controlCalls(() => stack.service);

async function api<T>(method: string, path: string, body?: unknown): Promise<T> {
  const answer = await fetch(`${stack.service.apiOrigin}/api/v1${path}`, {
    method,
    headers: { Authorization: "Bearer " + mina.token, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`);
  return (await answer.json()) as T;
}

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchChromium();
  await control("POST", "/tasks/seed", { workspace: "studio", count: SEEDED, title: "Bench task {n} of the plan" });
  mina = await signInSeed(stack.service, MINA);
  const context = await browser.newContext({ viewport: { width: 1280, height: 840 } });
  page = await signedInPage(stack, context);
  await page.addInitScript((name) => {
    const w = window as unknown as { __written: number };
    w.__written = 0;
    // Rows written for realtime changes: the store's writes that no list load asked for.
    addEventListener(name, (e) => {
      const d = (e as CustomEvent<{ scope?: string; written?: number }>).detail;
      if (!d.scope && typeof d.written === "number") w.__written += d.written;
    });
  }, STORED_EVENT);
  await openTasks(stack, page, STUDIO, "?scope=main&view=list");
  await page.locator(".task-row").first().waitFor({ timeout: 60_000 });
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

it("prints the task page's figures", async () => {
  const out: string[] = [];
  const line = (label: string, value: string) => out.push(`task page: ${label.padEnd(58)} ${value}`);
  const { tasks } = await api<{ tasks: { id: string; title: string }[] }>("GET", `/projects/${STUDIO}/tasks?scope=main`);
  // The whole list is in before anything is timed: the list's height has grown and stays put.
  const height = () => page.evaluate(() => document.querySelector(".task-list-inner")?.clientHeight ?? 0);
  let last = -1;
  let still = 0;
  await until("the whole list in the page", async () => {
    const now = await height();
    still = now === last ? still + 1 : 0;
    last = now;
    // Polled every 50 ms: still for 2 s.
    return now > 40 * 1_000 && still >= 40;
  }, 120_000);

  // The storm: a change every 4 ms, each to another task, as the service announces them.
  const changed = new Set<string>();
  const written = await page.evaluate(() => (window as unknown as { __written: number }).__written);
  const { figures: storm } = await watchMainThread(page, async () => {
    const sent: Promise<unknown>[] = [];
    const started = performance.now();
    for (let i = 0; i < EVENTS; i++) {
      const t = tasks[(i * 37) % tasks.length]!;
      changed.add(t.id);
      sent.push(api("PATCH", `/tasks/${t.id}`, { title: `${t.title} (${i})` }));
      const next = started + ((i + 1) * SPREAD_MS) / EVENTS;
      await new Promise((r) => setTimeout(r, Math.max(0, next - performance.now())));
    }
    await Promise.all(sent);
    // The last events are applied and stored a moment later: until the rows are in, or nothing moves for 2 s.
    let seen = -1;
    let still = 0;
    for (;;) {
      const now = (await page.evaluate(() => (window as unknown as { __written: number }).__written)) - written;
      if (now >= changed.size || still >= 20) return;
      still = now === seen ? still + 1 : 0;
      seen = now;
      await page.waitForTimeout(100);
    }
  }, traced("storm"));
  const stormWritten = (await page.evaluate(() => (window as unknown as { __written: number }).__written)) - written;
  // A task is a row of every list the device keeps that holds it (the workspace's and Main's here): those rows changed.
  const rowsChanged = await page.evaluate(([db, ids]) => new Promise<number>((done, fail) => {
    const open = indexedDB.open(db);
    open.onerror = () => fail(open.error);
    open.onsuccess = () => {
      const all = open.result.transaction("tasks").objectStore("tasks").getAll();
      all.onerror = () => fail(all.error);
      all.onsuccess = () => {
        const wanted = new Set(ids);
        done((all.result as { task: { id: string } }[]).filter((r) => wanted.has(r.task.id)).length);
        open.result.close();
      };
    };
  }), [TASK_DB, [...changed]] as const);
  line(`${EVENTS} task.changed in ${SPREAD_MS / 1000} s: longest main-thread task`, describeMainThread(storm));
  line(`${EVENTS} task.changed in ${SPREAD_MS / 1000} s: rows written`, `${stormWritten} for ${rowsChanged} rows changed (${changed.size} tasks in the lists kept; target equal)`);

  // The scroll: steps of 600 px a frame from the top of the list to its end.
  await page.waitForTimeout(1_000);
  const { result: frames, figures: scroll } = await watchMainThread(page, () =>
    page.locator(".task-list-scroll").evaluate((el) => new Promise<number>((done) => {
      el.scrollTop = 0;
      let count = 0;
      const step = () => {
        count++;
        el.scrollTop += 600;
        if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1 || count > 20_000) done(count);
        else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    })), traced("scroll"));
  line(`scroll through ${tasks.length.toLocaleString("en")} tasks: longest main-thread task`, `${describeMainThread(scroll)} over ${frames} frames`);
  process.stdout.write(out.join("\n") + "\n");
});

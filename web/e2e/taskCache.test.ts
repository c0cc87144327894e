// The task data layer in Debian's Chromium against the stand-in: rows written
// by a sync (all, then none, then one), a change refused before any request
// while the list is unverified, and an answer dropped after a Space switch.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { PAGE_DEPENDENCIES, pageSettings, startDevStack, type DevStack } from "./devStack";
import { controlCalls, MINA, signInSeed, type SeedSession } from "./standInCalls";

interface LoggedRequest {
  method: string;
  path: string;
}

let stack: DevStack;
let browser: Browser;
let page: Page;
let mina: SeedSession;
const control = controlCalls(() => stack.service);
let ids: { workspaces: { key: string; id: string; short_id: string }[]; spaces: { key: string; id: string }[] };

function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return page.evaluate(
    ([method, values]) => {
      const h = (window as unknown as { tasksHarness: Record<string, (...a: unknown[]) => unknown> }).tasksHarness;
      return h[method as string]!(...(values as unknown[])) as Promise<never>;
    },
    [name, args] as const,
  ) as Promise<T>;
}

async function api<T>(path: string, init: { method?: string; body?: unknown } = {}): Promise<T> {
  const answer = await fetch(`${stack.service.apiOrigin}/api/v1${path}`, {
    method: init.method ?? "GET",
    headers: { Authorization: "Bearer " + mina.token, "Content-Type": "application/json" },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  });
  return (await answer.json()) as T;
}

const workspace = (key: string) => ids.workspaces.find((w) => w.key === key)!;

beforeAll(async () => {
  stack = await startDevStack({
    name: "task cache stack",
    settings: (s, _origin, port) => pageSettings(s, port),
    optimizeDeps: { entries: ["e2e/tasksPage.tsx", "src/tasks/cache/taskStore.worker.ts"], include: PAGE_DEPENDENCIES },
  });
  browser = await launchChromium();
  page = await browser.newPage();
  await page.route(/\/src\/main\.tsx(?:\?.*)?$/, (route) => route.fulfill({ contentType: "text/javascript", body: 'import "/e2e/tasksPage.tsx";' }));
  await page.goto(stack.webOrigin + "/");
  await until("the test page", () => page.evaluate(() => document.querySelector("#ready") !== null), 60_000);
  await call("signIn", MINA.email, MINA.password);
  await until("the signed-in page", () => call<string | null>("uid"), 30_000);
  mina = await signInSeed(stack.service, MINA);
  ids = await control("GET", "/seed");
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

describe("the task cache in Chromium", () => {
  it("writes 5,000 task rows once, none for the same list again, and one for one changed task", async () => {
    await control("POST", "/tasks/seed", { workspace: "garden", count: 5000 });
    const garden = workspace("garden");
    expect(await call("sync", garden.id, "all", garden.short_id)).toEqual({ ok: true, value: true });
    expect(await call("sync", garden.id, "all", garden.short_id)).toEqual({ ok: true, value: true });
    const { tasks } = await api<{ tasks: { id: string }[] }>(`/projects/${garden.short_id}/tasks?scope=all`);
    await api(`/tasks/${tasks[10]!.id}`, { method: "PATCH", body: { title: "Changed once" } });
    expect(await call("sync", garden.id, "all", garden.short_id)).toEqual({ ok: true, value: true });
    expect(await call<number[]>("written")).toEqual([tasks.length, 0, 1]);
    expect(tasks.length).toBeGreaterThan(5000);
    expect(await call("read", garden.id, "all")).toBe(tasks.length);
  });

  it("refuses a create while the list is unverified without asking the service, and says why", async () => {
    const studio = workspace("studio");
    await control("POST", "/faults", { method: "GET", path: `/projects/${studio.short_id}/tasks`, status: 503, count: 50 });
    await call("show", { project: studio.id, key: studio.short_id, scope: "main" });
    await until("the shown list", () => call("shown"));
    await control("DELETE", "/requests");
    const outcome = await call("create", "Never sent");
    expect(outcome).toEqual({ ok: false, status: 403, code: "task_access_unverified", message: "Task access is being checked. Try again shortly." });
    const { requests } = await control<{ requests: LoggedRequest[] }>("GET", "/requests");
    expect(requests.filter((r) => r.method === "POST")).toEqual([]);
    await control("DELETE", "/faults");
  });

  it("drops the answer of a change when the Space changed while it was on its way", async () => {
    const studio = workspace("studio");
    const launch = ids.spaces.find((s) => s.key === "studio/launch")!.id;
    // The list the refusal above left failed stays failed until asked again: open it afresh.
    await call("show", null);
    await until("the list closed", () => page.evaluate(() => document.querySelector("#status") !== null));
    await call("show", { project: studio.id, key: studio.short_id, scope: "main" });
    await until("the Main area's tasks", async () => ((await call<{ count: number } | null>("shown"))?.count ?? 0) > 0, 30_000);
    const { tasks } = await api<{ tasks: { id: string; title: string }[] }>(`/projects/${studio.short_id}/tasks?scope=main`);
    await control("POST", "/tasks/hold", { ms: 2000 });
    await call("startUpdate", tasks[0]!.id, "Renamed during a switch");
    await call("show", { project: studio.id, key: studio.short_id, scope: launch });
    const outcome = await call("pending");
    expect(outcome).toMatchObject({ ok: false, status: 409, code: "task_context_changed" });
    const shown = await call<{ titles: string[] }>("shown");
    expect(shown.titles).not.toContain("Renamed during a switch");
  });
});

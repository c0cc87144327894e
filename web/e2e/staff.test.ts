// The staff console in Chromium against the stand-in: the service's refusal of
// anyone who is not staff, a reason for every change and the staff log that
// keeps it, pasted workspace addresses, outside-app secrets that stay unless
// cleared, the chart card's CSV and table forms, and screenshots of the tabs.
import type { Browser, Download, Page } from "playwright-core";
import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { SCREEN_SIZES, saveScreen } from "./screens";
import { startSignInStack, type SignInStack } from "./signinStack";
import { controlCalls, MINA, signInSeed, type SeedSession } from "./standInCalls";
import { signedInPage, type SignedInPage } from "./workspaceSignIn";

const ADAM = { email: "adam@vorpin.test", password: "demo-adam-pass" };
const OLIVIA = { email: "olivia@vorpin.test", password: "demo-olivia-pass" };

let stack: SignInStack;
let browser: Browser;
let staff: SignedInPage;
let adam: SeedSession;
const control = controlCalls(() => stack.service);

interface Logged { seq: number; method: string; path: string; query: Record<string, string>; body: Record<string, unknown> | null; status: number | null; person_id: string | null }
const requests = async (path: string) => (await control<{ requests: Logged[] }>("GET", "/requests?path=" + encodeURIComponent(path))).requests;
const lastSeq = async () => (await control<{ requests: Logged[] }>("GET", "/requests")).requests.at(-1)?.seq ?? 0;
const since = async (seq: number, path: string) => (await requests(path)).filter((r) => r.seq > seq && r.method !== "OPTIONS");

const api = async (who: SeedSession, method: string, path: string, body?: unknown) => {
  const answer = await fetch(stack.service.apiOrigin + "/api/v1" + path, {
    method,
    headers: { Authorization: "Bearer " + who.token, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(20_000),
  });
  const text = await answer.text();
  return { status: answer.status, text, body: text ? JSON.parse(text) : null };
};

beforeAll(async () => {
  stack = await startSignInStack({ sources: true });
  browser = await launchChromium();
  await control("POST", "/reset");
  adam = await signInSeed(stack.service, ADAM);
  staff = await signedInPage(stack, browser, ADAM.email, "/admin");
  await staff.page.getByRole("heading", { name: "Staff tools" }).waitFor({ timeout: 60_000 });
}, 180_000);

afterAll(async () => {
  await staff?.context.close();
  await browser?.close();
  await stack?.stop();
});

async function openTab(page: Page, label: string): Promise<void> {
  await page.getByRole("navigation", { name: "Staff tools sections" }).getByRole("button", { name: label, exact: true }).click();
}

/** Each case starts on its own tab, whatever the case before left open. */
async function startOn(page: Page, tab: string): Promise<void> {
  await page.goto(stack.webOrigin + "/admin?tab=" + tab);
  await page.getByRole("heading", { name: "Staff tools" }).waitFor({ timeout: 30_000 });
}

async function shoot(page: Page, name: string): Promise<void> {
  for (const size of SCREEN_SIZES) {
    await page.setViewportSize(size);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await saveScreen(page, name);
  }
  await page.setViewportSize(SCREEN_SIZES[0]);
}

async function downloaded(page: Page, start: () => Promise<void>): Promise<{ name: string; text: string }> {
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 30_000 }), start()]) as [Download, void];
  const path = await download.path();
  return { name: download.suggestedFilename(), text: readFileSync(path!, "utf8") };
}

describe("who sees the staff tools", () => {
  it("sends a person who is not staff home, and the stand-in refuses every staff route to them", async () => {
    const olivia = await signedInPage(stack, browser, OLIVIA.email, "/");
    const session = await signInSeed(stack.service, OLIVIA);
    try {
      const seq = await lastSeq();
      await olivia.page.goto(stack.webOrigin + "/admin");
      await olivia.page.waitForURL((url) => url.pathname === "/", { timeout: 30_000 });
      await olivia.page.getByRole("status").getByText("The staff tools are for Vorpin staff.").waitFor({ timeout: 30_000 });
      // Whatever the client shows, asking the service directly is refused too.
      for (const [method, path, body] of [
        ["GET", "/admin/people"], ["GET", "/admin/projects/5eed0a01"], ["GET", "/admin/log"], ["GET", "/admin/apps"],
        ["POST", "/admin/projects/5eed0a01/credits", { credits: 5, reason: "test" }], ["PUT", "/admin/apps/google", { client_id: "x" }],
      ] as [string, string, unknown?][]) {
        expect([path, (await api(session, method, path, body)).status]).toEqual([path, 403]);
      }
      const theirs = (await since(seq, "/admin/*")).filter((r) => r.person_id === session.person);
      expect(theirs.some((r) => r.path === "/api/v1/admin/me")).toBe(true);
      expect(theirs.length).toBeGreaterThanOrEqual(7);
      expect(theirs.every((r) => r.status === 403)).toBe(true);
    } finally {
      await olivia.context.close();
    }
  }, 120_000);
});

describe("the staff console", () => {
  it("logs each opening, asks a reason for every change and keeps who, what and why in the log", async () => {
    const { page } = staff;
    await startOn(page, "people");
    await page.getByRole("button", { name: /Mina/ }).first().click();
    const panel = page.getByRole("dialog", { name: /Mina/ });
    await panel.getByRole("heading", { name: "What you can do" }).waitFor();
    await shoot(page, "staff-person");
    await panel.getByRole("button", { name: "Close", exact: true }).click();

    await page.goto(stack.webOrigin + "/admin?tab=projects&open=5eed0a01");
    const workspace = page.getByRole("dialog", { name: "Harbor Lights Studio" });
    await workspace.getByRole("button", { name: "Give credits" }).click();
    const dialog = page.getByRole("dialog", { name: "Give credits" });
    const confirm = dialog.getByRole("button", { name: "Give credits" });
    expect(await confirm.isDisabled()).toBe(true);
    await dialog.getByLabel("Why (goes in the staff log)").fill("   ");
    expect(await confirm.isDisabled()).toBe(true);
    await shoot(page, "staff-reason-dialog");
    const seq = await lastSeq();
    // A click on the disabled button sends nothing.
    await confirm.click({ force: true });
    await dialog.getByLabel("Why (goes in the staff log)").fill("Goodwill after outage TK-7");
    expect(await since(seq, "/admin/projects/5eed0a01/credits")).toEqual([]);
    await confirm.click();
    await page.getByRole("status").getByText("1,000 credits given.").waitFor();
    await dialog.waitFor({ state: "detached" });
    const sent = await since(seq, "/admin/projects/5eed0a01/credits");
    expect(sent.map((r) => [r.method, r.body, r.status])).toEqual([["POST", { credits: 1000, reason: "Goodwill after outage TK-7" }, 204]]);
    await workspace.getByText("1,000", { exact: true }).first().waitFor();

    // The service refuses the same change without a reason.
    const refused = await api(adam, "POST", "/admin/projects/5eed0a01/credits", { credits: 5 });
    expect([refused.status, refused.body.code]).toEqual([400, "reason_required"]);
    expect((await api(adam, "DELETE", "/admin/projects/5eed0a01/suspend")).status).toBe(400);

    await workspace.getByRole("button", { name: "Close", exact: true }).click();
    expect(new URL(page.url()).searchParams.get("open")).toBeNull();
    await openTab(page, "Log");
    const log = page.getByRole("list", { name: "Staff log" });
    const gift = log.getByRole("listitem").filter({ hasText: "Gave 1000 credits" });
    await gift.waitFor();
    expect(await gift.innerText()).toMatch(/Adam[^\n]*Gave 1000 credits \(Goodwill after outage TK-7\)/);
    await log.getByRole("listitem").filter({ hasText: "Opened person" }).filter({ hasText: "Mina" }).first().waitFor();
    await log.getByRole("listitem").filter({ hasText: "Opened workspace" }).first().waitFor();
    await gift.locator("summary").click();
    await gift.getByText("Immutable record").waitFor();
    await gift.getByRole("button", { name: "Open workspace" }).click();
    await page.getByRole("dialog", { name: "Harbor Lights Studio" }).waitFor();
    await page.getByRole("dialog", { name: "Harbor Lights Studio" }).getByRole("button", { name: "Close", exact: true }).click();
  }, 120_000);

  it("finds a workspace by a pasted address", async () => {
    await control("POST", "/staff/short-id", { from: "5eed0b02", to: "ab12cd34" });
    try {
      const { page } = staff;
      await startOn(page, "projects");
      await page.getByLabel("Workspace name, id or owner's email").fill(stack.webOrigin + "/p/ab12cd34-name/home");
      const rows = page.getByRole("list", { name: "Workspaces" }).getByRole("listitem");
      await until("only the pasted workspace", async () => (await rows.count()) === 1 && (await rows.first().innerText()).includes("ab12cd34"));
      expect(await rows.first().innerText()).toContain("Open Garden");
      expect((await requests("/admin/projects")).at(-1)?.query).toMatchObject({ q: "ab12cd34" });
      await page.getByLabel("Workspace name, id or owner's email").fill("");
    } finally {
      await control("POST", "/staff/short-id", { from: "ab12cd34", to: "5eed0b02" });
    }
  }, 60_000);

  it("keeps an outside app's saved secret when its field is left empty, and clears it only with Clear", async () => {
    const { page } = staff;
    await startOn(page, "apps");
    const card = page.getByRole("region", { name: "Google" });
    const secret = card.getByLabel("OAuth client secret", { exact: true });
    expect(await secret.getAttribute("data-feedback-redact")).not.toBeNull();
    expect(await card.getByLabel("Browser API key, for the file picker", { exact: true }).getAttribute("data-feedback-redact")).not.toBeNull();
    await card.getByLabel("OAuth client ID").fill("1234-e2e.apps.example");
    await secret.fill("e2e-secret-value-9z8y");
    let seq = await lastSeq();
    await card.getByRole("button", { name: "Save" }).click();
    await page.getByRole("status").getByText("Google is saved.").waitFor();
    await card.getByText("Switched on").waitFor();
    expect(await secret.getAttribute("placeholder")).toBe("Saved, ending 9z8y");
    const saved = await since(seq, "/admin/apps/google");
    expect(saved).toHaveLength(1);
    expect(JSON.stringify(saved[0]!.body)).not.toContain("e2e-secret-value");

    // An edit of another field leaves the secret out, so the saved one stays.
    seq = await lastSeq();
    await card.getByLabel("OAuth client ID").fill("5678-e2e.apps.example");
    await secret.fill("x");
    await secret.fill("");
    await card.getByRole("button", { name: "Save" }).click();
    await until("the second save", async () => (await since(seq, "/admin/apps/google")).length === 1);
    expect((await since(seq, "/admin/apps/google"))[0]!.body).toEqual({ client_id: "5678-e2e.apps.example" });
    await until("the reloaded card", async () => (await secret.getAttribute("placeholder")) === "Saved, ending 9z8y" && (await card.getByText("Switched on").count()) === 1);
    const apps = await api(adam, "GET", "/admin/apps");
    expect(apps.text).not.toContain("e2e-secret-value");

    seq = await lastSeq();
    await card.getByRole("button", { name: "Clear OAuth client secret" }).click();
    await card.getByRole("button", { name: "Save" }).click();
    await card.getByText("Not set up").waitFor();
    expect((await since(seq, "/admin/apps/google"))[0]!.body).toEqual({ client_secret: null });
    expect(await secret.getAttribute("placeholder")).toBe("");
  }, 60_000);

  it("shows reported content as text, with what was around it, and acts on the report once confirmed", async () => {
    const mina = await signInSeed(stack.service, MINA);
    const conversations = (await api(mina, "GET", "/projects/5eed0a01/conversations")).body;
    const team = (conversations.conversations ?? conversations).find((c: { kind: string }) => c.kind === "project");
    const markup = '<img src="x" onerror="window.__ran = true"><b>loud</b> **bold**';
    const id = crypto.randomUUID();
    expect((await api(mina, "POST", `/conversations/${team.id}/messages`, { id, body: markup })).status).toBeLessThan(300);
    expect((await api(mina, "POST", "/reports", { project: "5eed0a01", target_type: "message", target_id: id, reason: "harassment", note: "<i>see</i>" })).status).toBe(201);

    const { page } = staff;
    await startOn(page, "reports");
    const card = page.locator(".staff-card").filter({ hasText: "Threats, harassment or hate" }).first();
    await card.getByText(markup).waitFor();
    await card.getByText("<i>see</i>").waitFor();
    expect(await card.locator("img, b, i").count()).toBe(0);
    await card.getByRole("button", { name: "See around it" }).click();
    const around = card.getByRole("list", { name: "Around the reported message" });
    await around.locator(".is-reported").getByText(markup).waitFor();
    expect(await card.getByRole("button", { name: "See around it" }).count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __ran?: boolean }).__ran ?? false)).toBe(false);
    await shoot(page, "staff-report");

    await card.getByLabel("Note for the log (optional)").fill("Warned the team");
    await card.getByRole("button", { name: "Remove message" }).click();
    const ask = page.getByRole("alertdialog", { name: "Remove this message?" });
    await ask.getByText("This is logged against your name.").waitFor();
    await ask.getByRole("button", { name: "Yes, do it" }).click();
    await page.getByRole("status").getByText("Done.").waitFor();
    await page.getByRole("button", { name: "actioned" }).click();
    await page.locator(".staff-card").filter({ hasText: "Message removed: Warned the team" }).first().waitFor();
  }, 60_000);

  it("sets up the GitHub app through its creation page and the return page, once", async () => {
    const { page } = staff;
    await page.goto(stack.webOrigin + "/admin/github-app");
    await page.getByText("That link is missing something. Start again from the staff tools.").waitFor();
    expect(await since(await lastSeq() - 5, "/admin/github-app/complete")).toEqual([]);

    await startOn(page, "github");
    await page.getByRole("button", { name: "Create the GitHub app" }).click();
    await page.waitForURL((url) => url.pathname === "/admin", { timeout: 30_000 });
    const toast = await page.getByRole("status").getByText(/The GitHub app vorpin-\w+ is set up\./).textContent();
    const done = await since(0, "/admin/github-app/complete");
    expect(done.map((r) => r.status)).toEqual([200]);
    await startOn(page, "github");
    await page.getByText("The GitHub app is set up as " + toast!.split(" ")[3] + ". Workspace owners can connect GitHub with one click.").waitFor();
  }, 60_000);

  it("answers and resolves feedback from the staff inbox, which the reporter then reads", async () => {
    const mina = await signInSeed(stack.service, MINA);
    const png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
    const sent = await api(mina, "POST", "/feedback", { id: crypto.randomUUID(), kind: "problem", description: "The board <b>froze</b> twice", screenshot: png });
    expect(sent.status).toBe(201);
    const { reference, id } = sent.body.item as { reference: string; id: string };

    const { page } = staff;
    await startOn(page, "feedback");
    await page.getByRole("heading", { name: "Feedback inbox" }).waitFor();
    await page.getByRole("link", { name: new RegExp(reference) }).click();
    await page.getByRole("heading", { name: reference }).waitFor();
    expect(new URL(page.url()).searchParams.get("feedback")).toBe(id);
    await page.getByText("The board <b>froze</b> twice").waitFor();
    await page.getByLabel("Reply to reporter").fill("We are on it.");
    await page.getByRole("button", { name: "Send reply" }).click();
    await page.locator(".feedback-replies").getByText("We are on it.").waitFor();
    await page.getByLabel("Resolution note for the reporter").fill("Fixed in the next version.");
    await page.getByRole("button", { name: "Confirm fix shipped and resolve" }).click();
    await page.locator(".feedback-resolved").getByText("Fixed in the next version.").waitFor();
    await shoot(page, "staff-feedback");

    const theirs = (await api(mina, "GET", "/feedback/" + id)).body as { item: { resolution_note: string }; replies: { body: string; from_staff: boolean }[] };
    expect(theirs.item.resolution_note).toBe("Fixed in the next version.");
    expect(theirs.replies).toMatchObject([{ body: "We are on it.", from_staff: true }]);
    expect((await api(mina, "GET", "/admin/feedback")).status).toBe(403);
  }, 60_000);

  it("exports chart tables as guarded, quoted CSV with CRLF lines", async () => {
    const { page } = staff;
    // The export code of the client, run in Chromium on the cells a spreadsheet would misread.
    await startOn(page, "overview");
    const tricky = await downloaded(page, () => page.evaluate(`(async () => {
      const csv = await import("/src/app/ui/charts/csv.ts");
      csv.downloadCsv(csv.tableCsv({ head: ["Day", "Value"], rows: [["-5", "\\tTabbed"], ['Say "hi"', "=SUM(A1)"], ["\\rreturn", 7]] }));
    })()`));
    expect(tricky.name).toBe("vorpin-staff-chart.csv");
    expect(tricky.text).toBe('"Day","Value"\r\n"\'-5","\'\tTabbed"\r\n"Say ""hi""","\'=SUM(A1)"\r\n"\'\rreturn","7"\r\n');
  }, 60_000);

  it("draws 90 days of two series, resizes without a loop, and its table and CSV hold the same numbers", async () => {
    const { page } = staff;
    const now = Date.now();
    const entries = Array.from({ length: 90 }, (_, i) => [
      { at: new Date(now - i * 86_400_000).toISOString(), model: "claude-sonnet", feature: "agent", tokens_in: 1000 + i, tokens_out: 100, tokens_cached: i * 5, cost_micro: 15_000 + i * 100 },
      ...(i % 3 === 0 ? [{ at: new Date(now - i * 86_400_000).toISOString(), model: "gpt-mini", own: true, tokens_in: 500, tokens_out: 50, tokens_cached: 0, cost_micro: 20_000 }] : []),
    ]).flat();
    await control("POST", "/staff/ai-usage", { workspace: "5eed0a01", entries });
    await startOn(page, "ai");
    await page.getByRole("button", { name: "Last 90 days" }).click();
    const card = page.getByRole("region", { name: "AI cost by day" });
    await card.getByRole("list", { name: "Series" }).getByText("Teams' own keys").waitFor();
    await until("90 days loaded", async () => (await requests("/admin/ai")).at(-1)?.query.days === "90" && !(await page.locator(".staff-section.is-reloading").count()));
    const chart = card.locator(".activity-chart svg");
    const widths = async () => chart.evaluate((svg) => new Promise<number[]>((done) => {
      const seen: number[] = [];
      const step = () => {
        seen.push(svg.getBoundingClientRect().width);
        if (seen.length < 12) requestAnimationFrame(step); else done(seen);
      };
      step();
    }));
    const errors: string[] = [];
    page.on("pageerror", (e) => errors.push(e.message));
    page.on("console", (m) => m.type() === "error" && /ResizeObserver/.test(m.text()) && errors.push(m.text()));
    const wide = await widths();
    await page.setViewportSize(SCREEN_SIZES[1]);
    const narrow = await until("the narrow width to settle", async () => {
      const w = await widths();
      return w[0]! < wide[0]! && new Set(w).size === 1 ? w : false;
    });
    expect(new Set(wide).size).toBe(1);
    const boxWidth = await card.locator(".activity-chart").evaluate((box) => box.getBoundingClientRect().width);
    expect(Math.abs(narrow[0]! - boxWidth)).toBeLessThan(1);
    await page.setViewportSize(SCREEN_SIZES[0]);
    await until("the wide width again", async () => Math.abs((await widths())[0]! - wide[0]!) < 1);
    expect(errors).toEqual([]);

    const figures = (await api(adam, "GET", "/admin/ai?days=90")).body as { days: { day: string; vorpin: number; own: number }[] };
    const cents = new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    const dollars = (micro: number) => (micro === 0 ? "$0" : micro < 10_000 ? "$" + (micro / 1e6).toFixed(4) : "$" + cents.format(micro / 1e6));
    const day = (d: string) => new Date(d + "T12:00:00Z").toLocaleDateString("en-US", { weekday: "short", month: "short", day: "numeric", year: "numeric", timeZone: "UTC" });
    const expected = figures.days.map((d) => [day(d.day), dollars(d.vorpin), dollars(d.own)]);
    expect(expected).toHaveLength(90);
    expect(expected.filter((r) => r[2] !== "$0")).toHaveLength(30);

    await card.getByRole("button", { name: "Table" }).click();
    const table = card.getByRole("table");
    const rows = await table.locator("tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent)));
    expect(rows).toEqual(expected);
    await shoot(page, "staff-chart-table");
    const csv = await downloaded(page, () => card.getByRole("button", { name: "Export CSV" }).click());
    const quoted = (r: string[]) => r.map((c) => '"' + c + '"').join(",") + "\r\n";
    expect(csv.text).toBe(quoted(["Day", "Vorpin's keys", "Teams' own keys"]) + expected.map(quoted).join(""));
    await card.getByRole("button", { name: "Chart" }).click();
  }, 120_000);

  it("shows the staff tabs at both window sizes", async () => {
    const { page } = staff;
    await startOn(page, "overview");
    for (const [label, name, ready] of [
      ["Overview", "overview", "Monthly revenue"], ["People", "people", "Sort list"], ["Workspaces", "workspaces", "Harbor Lights Studio"],
      ["Money", "money", "Paid credit top-ups, 90 days"], ["AI usage", "ai", "AI cost by day"], ["Vorpin AI", "models", "Vorpin’s Choice"],
      ["System", "system", "The server"], ["Reports", "reports", "Nothing here."], ["Plugins", "plugins", "Nothing is waiting."],
      ["GitHub app", "github", "The GitHub app is set up as"], ["Outside apps", "apps", "Telegram"], ["Tools", "tools", "Tell owners about a price rise"],
      ["Log", "log", "Gave 1000 credits"],
    ] as const) {
      await openTab(page, label);
      await page.locator(".settings-section").getByText(ready).first().waitFor({ timeout: 30_000 });
      await shoot(page, "staff-" + name);
    }
  }, 180_000);
});

// Meeting tools on one board in Chromium, through the stand-in's board server: a shared
// timer, a vote whose picks stay hidden until it ends, comment threads with the rights the
// service keeps, templates and mind maps.
import { mkdirSync } from "node:fs";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { NodeBoardClient } from "./boardClient";
import { PEOPLE, openBoard, signedIn } from "./boardPages";
import { controlCalls, signInSeed } from "./standInCalls";
import { startSignInStack, type SignInStack } from "./signinStack";
import { saveScreenAs, screensDir } from "./screens";

const ADAM = { email: "adam@vorpin.test", password: "demo-adam-pass" };
const screens = screensDir() + "/";

let stack: SignInStack;
let browser: Browser;
let plan: string;
let wall: string;
const contexts: BrowserContext[] = [];
const control = controlCalls(() => stack.service);

type Doc = { objects: Record<string, Record<string, unknown>>; comments: Record<string, unknown>; replies: Record<string, unknown>; votes: Record<string, string[]>; session: Record<string, unknown> };
const serviceDoc = (board: string) => control<Doc>("GET", `/boards/document?board=${board}`);

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchChromium();
  const seed = await control<{ boards: { key: string; id: string }[] }>("GET", "/seed");
  plan = seed.boards.find((b) => b.key === "studio/plan")!.id;
  wall = seed.boards.find((b) => b.key === "studio/launch-board")!.id;
  mkdirSync(screens, { recursive: true });
});

afterAll(async () => {
  for (const c of contexts) await c.close().catch(() => {});
  await browser?.close();
  await stack?.stop();
});

/** Seconds left on the timer as a window shows it. */
async function secondsLeft(page: Page): Promise<number> {
  const text = (await page.getByRole("timer").locator(".board-timer-time").textContent()) ?? "";
  const [m, s] = text.split(":").map(Number);
  return m! * 60 + s!;
}

async function shoot(page: Page, name: string): Promise<void> {
  await saveScreenAs(page, `${screens}board-${name}-1280x840.png`);
  await page.setViewportSize({ width: 800, height: 600 });
  await page.waitForTimeout(300);
  await saveScreenAs(page, `${screens}board-${name}-800x600.png`);
  await page.setViewportSize({ width: 1280, height: 840 });
  await page.waitForTimeout(200);
}

/** Whether the focus is in an empty text field of the board: a new branch ready for its text. */
const editingBlank = (page: Page) =>
  page.evaluate(() => {
    const a = document.activeElement as HTMLTextAreaElement | null;
    return a?.getAttribute("aria-label") === "Edit text" && a.value === "";
  });

async function addNote(page: Page, at: { x: number; y: number }, text: string): Promise<string> {
  await page.getByRole("button", { name: "Sticky note (N)" }).click();
  await page.mouse.click(at.x, at.y);
  await page.getByRole("textbox", { name: "Edit text" }).waitFor();
  await page.keyboard.type(text);
  await page.keyboard.press("Escape");
  const note = page.locator(".board-note", { hasText: text });
  await note.waitFor();
  return (await note.getAttribute("data-object-id"))!;
}

describe("meeting tools on one board", () => {
  let olivia: Page;
  let mina: Page;
  let noteA: string;
  let noteB: string;

  it("runs the same timer in two windows: started in one, paused in the other, stopped", async () => {
    [olivia, mina] = await Promise.all([signedIn(browser, stack, contexts, PEOPLE.olivia), signedIn(browser, stack, contexts, PEOPLE.mina)]);
    await Promise.all([openBoard(olivia, stack, plan), openBoard(mina, stack, plan)]);
    await olivia.getByRole("button", { name: "Timer", exact: true }).click();
    await olivia.getByRole("menuitem", { name: "3 min" }).click();
    await mina.getByRole("timer").waitFor({ timeout: 20_000 });
    // Both windows count down the same time; a window drawn late on a busy machine catches up.
    let shown: number[] = [];
    await until("the same time in both windows", async () => {
      shown = await Promise.all([secondsLeft(olivia), secondsLeft(mina)]);
      return Math.abs(shown[0]! - shown[1]!) <= 1;
    }, 20_000).catch(() => {
      throw new Error(`the windows showed ${shown.join(" and ")} seconds left`);
    });
    expect(shown[0]).toBeGreaterThan(160);

    await mina.getByRole("button", { name: "Pause the timer" }).click();
    await olivia.getByRole("button", { name: "Carry on" }).waitFor({ timeout: 20_000 });
    const paused = await secondsLeft(mina);
    await olivia.waitForTimeout(1500);
    expect([await secondsLeft(olivia), await secondsLeft(mina)]).toEqual([paused, paused]);

    await olivia.getByRole("button", { name: "Add a minute" }).click();
    await until("a minute more in mina's window", async () => (await secondsLeft(mina)) === paused + 60, 20_000);
    await olivia.getByRole("button", { name: "Carry on" }).click();
    await until("running again at mina", async () => (await secondsLeft(mina)) < paused + 60, 20_000);
    await shoot(mina, "timer");
    await mina.getByRole("button", { name: "Stop the timer" }).click();
    await olivia.getByRole("timer").waitFor({ state: "detached", timeout: 20_000 });
  });

  it("hides each person's picks from everyone else until the vote ends, then counts them everywhere", async () => {
    noteA = await addNote(olivia, { x: 420, y: 420 }, "Ship on Monday");
    noteB = await addNote(olivia, { x: 820, y: 420 }, "Ship on Friday");
    await until("both notes at mina", async () => (await mina.locator(".board-note").count()) === 2, 20_000);
    const watcher = new NodeBoardClient(stack.service.apiOrigin, plan, stack.webOrigin);
    try {
      await watcher.start((await signInSeed(stack.service, ADAM)).token);
      await olivia.getByRole("button", { name: "Vote", exact: true }).click();
      await olivia.getByRole("button", { name: "Start voting" }).click();
      await mina.getByText("3 of 3 votes left").waitFor({ timeout: 20_000 });

      await mina.locator(`[data-object-id="${noteA}"]`).click();
      await mina.locator(`[data-object-id="${noteB}"]`).click();
      await olivia.locator(`[data-object-id="${noteB}"]`).click();
      await mina.getByText("1 of 3 votes left").waitFor();
      await olivia.getByText("2 of 3 votes left").waitFor();
      // Taken back and given again: a click on one's own pick frees it.
      await mina.locator(`[data-object-id="${noteA}"]`).click();
      await mina.getByText("2 of 3 votes left").waitFor();
      await mina.locator(`[data-object-id="${noteA}"]`).click();
      await mina.getByText("1 of 3 votes left").waitFor();
      expect(await mina.locator(".board-vote-badge[data-mine]").count()).toBe(2);
      expect(await olivia.locator(".board-vote-badge").evaluateAll((els) => els.map((e) => e.getAttribute("data-vote-for")))).toEqual([noteB]);
      await shoot(mina, "vote-running");

      // The service holds the picks but sends them to nobody else: a later write reaches the watcher without them.
      await until("the picks stored", async () => Object.keys((await serviceDoc(plan)).votes).length === 2, 20_000);
      await olivia.getByRole("button", { name: "Timer", exact: true }).click();
      await olivia.getByRole("menuitem", { name: "1 min" }).click();
      await until("the watcher has the later timer", async () => watcher.doc.getMap("session").has("timer"), 20_000);
      expect(watcher.doc.getMap("votes").size).toBe(0);

      await olivia.getByRole("button", { name: "End voting" }).first().click();
      for (const page of [olivia, mina]) {
        const results = page.getByRole("complementary", { name: "Vote results" });
        await results.getByText("2 people voted, up to 3 each.").waitFor({ timeout: 20_000 });
        expect(await results.locator(".board-vote-label").allTextContents()).toEqual(["Ship on Friday", "Ship on Monday"]);
        expect(await results.locator(".board-vote-count").allTextContents()).toEqual(["2", "1"]);
        await until("counts on the notes", async () => (await page.locator(`.board-vote-badge[data-vote-for="${noteB}"]`).textContent()) === "2", 20_000);
        expect(await page.locator(`.board-vote-badge[data-vote-for="${noteA}"]`).textContent()).toBe("1");
      }
      await until("the watcher gets the picks after the end", async () => watcher.doc.getMap("votes").size === 2, 20_000);
      await shoot(olivia, "vote-results");

      await olivia.getByRole("button", { name: "Clear the results" }).click();
      await until("the vote and picks gone", async () => {
        const doc = await serviceDoc(plan);
        return Object.keys(doc.votes).length === 0 && !("vote" in doc.session);
      }, 20_000);
      await mina.locator(".board-vote-badge").first().waitFor({ state: "detached", timeout: 20_000 });
      await olivia.getByRole("button", { name: "Stop the timer" }).click();
    } finally {
      watcher.close();
    }
  });

  it("keeps comment threads to the rights the service keeps: authors delete, readers only read", async () => {
    await olivia.getByRole("button", { name: "Comment (C)" }).click();
    const box = (await olivia.locator(`[data-object-id="${noteA}"]`).boundingBox())!;
    await olivia.mouse.click(box.x + 30, box.y + 30);
    const draft = olivia.getByRole("dialog", { name: "New comment" });
    await draft.getByRole("textbox", { name: "Add a comment" }).fill("Is Monday too early?");
    await olivia.keyboard.press("Enter");
    await olivia.getByRole("dialog", { name: "Comment" }).waitFor();
    const pin = (page: Page) => page.getByRole("button", { name: /^Comment by Olivia Hart: Is Monday too early\?/ });
    await pin(mina).click({ timeout: 20_000 });
    const thread = mina.getByRole("dialog", { name: "Comment" });
    expect(await thread.getByRole("button", { name: "Delete the thread" }).count()).toBe(0);
    await thread.getByRole("textbox", { name: "Reply" }).fill("Friday is safer");
    await mina.keyboard.press("Enter");
    await until("the pin counts two messages at olivia", async () => (await pin(olivia).locator(".board-pin-count").textContent()) === "2", 20_000);
    await mina.getByRole("button", { name: "Comments" }).click();
    await mina.getByRole("complementary", { name: "Comments" }).getByText("Comments (1 open)").waitFor();
    await shoot(mina, "comments");

    // A reader sees the pin and the thread, but nothing that would write.
    const victor = await signedIn(browser, stack, contexts, PEOPLE.victor);
    await openBoard(victor, stack, plan);
    await victor.getByRole("status").filter({ hasText: "read-only" }).waitFor({ timeout: 20_000 });
    await pin(victor).click({ timeout: 20_000 });
    const seen = victor.getByRole("dialog", { name: "Comment" });
    await seen.getByText("Friday is safer").waitFor();
    for (const name of ["Resolve", "Delete the thread", "Reply", "Timer", "Vote", "Templates", "Comment (C)"]) {
      expect([name, await victor.getByRole("button", { name, exact: true }).count()]).toEqual([name, 0]);
    }
    expect(await victor.getByRole("textbox").count()).toBe(0);

    // Only the author deletes the thread, and its reply goes with it.
    await olivia.getByRole("dialog", { name: "Comment" }).getByRole("button", { name: "Delete the thread" }).click();
    await until("the thread gone at the service", async () => {
      const doc = await serviceDoc(plan);
      return Object.keys(doc.comments).length === 0 && Object.keys(doc.replies).length === 0;
    }, 20_000);
    await pin(mina).waitFor({ state: "detached", timeout: 20_000 });
    const refused = await control<{ sockets: { refusals: string[] }[] }>("GET", `/boards/sockets?board=${plan}`);
    expect(refused.sockets.flatMap((s) => s.refusals)).toEqual([]);
  });

  it("starts an empty board from a template and grows a mind map from a note", async () => {
    await Promise.all([openBoard(olivia, stack, wall), openBoard(mina, stack, wall)]);
    await olivia.getByRole("button", { name: "Start from a template" }).click();
    const dialog = olivia.getByRole("dialog", { name: "Start from a template" });
    await dialog.waitFor();
    await shoot(olivia, "templates");
    await dialog.getByRole("button", { name: /^Kanban/ }).click();
    await dialog.waitFor({ state: "detached" });
    await until("the kanban at mina", async () => (await mina.locator(".board-note").count()) === 9 && (await mina.locator(".board-section").count()) === 3, 20_000);
    const doc = await serviceDoc(wall);
    const kinds = Object.values(doc.objects).map((o) => o.t).sort();
    expect(kinds).toEqual([...Array(3).fill("frame"), ...Array(9).fill("sticky"), "text"]);
    expect(Object.values(doc.objects).filter((o) => o.t === "frame").map((o) => o.text).sort()).toEqual(["Doing", "Done", "To do"]);

    // Tab makes a child, Enter the next branch, Tab on that a child of its own.
    const root = olivia.locator(".board-note").first();
    const rootId = (await root.getAttribute("data-object-id"))!;
    await olivia.keyboard.press("Escape");
    await root.click();
    await olivia.keyboard.press("Tab");
    await until("the first branch being edited", () => editingBlank(olivia), 20_000);
    await olivia.keyboard.type("Goals");
    await olivia.keyboard.press("Enter");
    await until("a second branch being edited", () => editingBlank(olivia), 20_000);
    await olivia.keyboard.type("Risks");
    await olivia.keyboard.press("Tab");
    await until("a child of Risks being edited", () => editingBlank(olivia), 20_000);
    await olivia.keyboard.type("Late press kit");
    await olivia.keyboard.press("Escape");
    await until("the map at the service", async () => Object.values((await serviceDoc(wall)).objects).filter((o) => o.pid !== undefined).length === 3, 20_000);
    const map = (await serviceDoc(wall)).objects;
    const byText = (text: string) => Object.entries(map).find(([, o]) => o.text === text)!;
    const [goalsId, goals] = byText("Goals");
    const [risksId, risks] = byText("Risks");
    const [, late] = byText("Late press kit");
    expect(map[rootId]!.mm).toBe(rootId);
    expect(goals).toMatchObject({ pid: rootId, mm: rootId, k: "pill", fill: "tint", c: "agent" });
    expect(risks).toMatchObject({ pid: rootId, mm: rootId, c: "ok", x: goals.x });
    expect(risks.y as number).toBeGreaterThanOrEqual((goals.y as number) + (goals.h as number) + 18);
    expect(late).toMatchObject({ pid: risksId, fill: "white", c: "ok", x: (risks.x as number) + (risks.w as number) + 72 });
    const ties = Object.values(map).filter((o) => o.t === "arrow" && o.mm === rootId);
    expect(ties.map((t) => [t.from, t.to].join(">")).sort()).toEqual([`${rootId}>${goalsId}`, `${rootId}>${risksId}`, `${risksId}>${byText("Late press kit")[0]}`].sort());
    await until("the branches at mina", async () => (await mina.locator(".board-shape", { hasText: "Late press kit" }).count()) === 1, 20_000);
    await shoot(mina, "mind-map");
  });

  it("moves a follower's view with the presenter, section by section, until the follower moves by hand", async () => {
    const centreOf = async (page: Page, text: string) => {
      const canvas = (await page.getByRole("application", { name: "Whiteboard" }).boundingBox())!;
      const b = (await page.locator(".board-section", { hasText: text }).boundingBox())!;
      return { dx: Math.round(b.x + b.width / 2 - (canvas.x + canvas.width / 2)), dy: Math.round(b.y + b.height / 2 - (canvas.y + canvas.height / 2)) };
    };
    const near = (c: { dx: number; dy: number }) => Math.abs(c.dx) <= 40 && Math.abs(c.dy) <= 40;
    await olivia.getByRole("button", { name: "Present", exact: true }).click();
    await mina.getByRole("status").filter({ hasText: "Olivia is presenting" }).waitFor({ timeout: 20_000 });
    await until("mina sees the first section in the middle", async () => near(await centreOf(mina, "To do")), 20_000);
    await shoot(mina, "following");
    await olivia.keyboard.press("ArrowRight");
    await until("mina sees the second section in the middle", async () => near(await centreOf(mina, "Doing")), 20_000);

    // Moving by hand ends following; the next section no longer pulls her along.
    await mina.mouse.move(640, 500);
    await mina.mouse.wheel(0, 300);
    await mina.getByRole("status").filter({ hasText: "Olivia is presenting" }).waitFor({ state: "detached", timeout: 20_000 });
    const before = await mina.locator(".board-world").getAttribute("style");
    await olivia.keyboard.press("ArrowRight");
    await until("olivia on the third section", async () => near(await centreOf(olivia, "Done")), 20_000);
    await mina.waitForTimeout(800);
    expect(await mina.locator(".board-world").getAttribute("style")).toBe(before);
    await olivia.getByRole("button", { name: "Stop presenting" }).first().click();
  });
});

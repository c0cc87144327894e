// One board in two places: the shell's window, signed in for real as a new member
// of the studio, and Chromium signed in as Mina. Each sees what the other makes,
// live through the stand-in's board server; the shell's own undo takes back only
// its own note; the board fills the window at both sizes (screenshots).
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { useDesktop } from "./fixture";
import { resizeMain, SCREEN_SIZES, saveMainScreen } from "./screens";
import { asPerson, signInShell, startSignInStack, WEB, type SignInStack } from "./shell_sign_in";

const STUDIO = "/p/5eed0a01-harbor-lights-studio";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
let boardId: string;
let me: { id: string; name: string };
let mina: Page;

async function control<T>(method: string, path: string): Promise<T> {
  const answer = await fetch(stack.standIn.controlOrigin + path, { method });
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status}`);
  return (await answer.json()) as T;
}

const serviceDoc = () => control<{ objects: Record<string, { t: string; by?: string }> }>("GET", `/boards/document?board=${boardId}`);
const shellNotes = () => stack.app.evalIn<string[]>("main", `return [...document.querySelectorAll(".board-note")].map((e) => e.getAttribute("data-object-id"))`);
const minaNotes = () => mina.locator(".board-note").evaluateAll((els) => els.map((e) => e.getAttribute("data-object-id")!));

/** Mina in Chromium, signed in by an e-mailed link on the web app the shell's build names. */
async function minaInChromium(): Promise<Page> {
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 840 } });
  const page = await context.newPage();
  await page.goto(WEB.origin + "/signin?next=%2F");
  await page.getByLabel("Your email").fill("mina@vorpin.test", { timeout: 60_000 });
  await page.getByRole("button", { name: "Email me a link" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
  const link = await until("Mina's sign-in mail", async () => {
    const { mail } = await control<{ mail: { link: string }[] }>("GET", "/mail?to=mina%40vorpin.test");
    return mail.at(-1)?.link;
  });
  await page.goto(link);
  await page.waitForURL((url) => url.origin === WEB.origin && url.pathname === "/", { timeout: 60_000 });
  const welcome = page.getByRole("dialog", { name: "Welcome to Vorpin" });
  await welcome.getByRole("button", { name: "Continue" }).click({ timeout: 30_000 });
  await welcome.waitFor({ state: "detached" });
  await page.goto(`${WEB.origin}${STUDIO}/board/${boardId}`);
  await page.getByRole("application", { name: "Whiteboard" }).waitFor({ timeout: 60_000 });
  await page.getByRole("status").filter({ hasText: "Connecting" }).waitFor({ state: "detached", timeout: 30_000 });
  return page;
}

/** A real click of the X server's pointer at a point of the shell's main window. */
async function clickInShell(x: number, y: number): Promise<void> {
  const [id] = (await stack.onDisplay("xdotool", ["search", "--onlyvisible", "--name", "^Vorpin$"])).trim().split("\n");
  if (!id) throw new Error("no visible main window");
  await stack.onDisplay("xdotool", ["mousemove", "--window", id, String(x), String(y), "click", "1"]);
}

const press = (name: string) =>
  stack.app.waitIn(
    "main",
    `const b = [...document.querySelectorAll("button")].find((e) => e.getAttribute("aria-label") === ${JSON.stringify(name)} && !e.disabled);
     if (b) b.click();
     return !!b;`,
    `the ${name} button`,
  );

beforeAll(async () => {
  stack = await startSignInStack(desktop);
  await signInShell(stack);
  const joined = await asPerson(stack.app, stack.standIn.apiOrigin, "POST", "/invites/demo-invite-studio-open/accept");
  expect(joined.status).toBeLessThan(300);
  me = (await asPerson<{ id: string; name: string }>(stack.app, stack.standIn.apiOrigin, "GET", "/me")).body;
  expect(me.name).toMatch(/\S/);
  const seed = await control<{ boards: { key: string; id: string }[] }>("GET", "/seed");
  boardId = seed.boards.find((b) => b.key === "studio/plan")!.id;
}, 300_000);


describe("a board shared by the shell and a browser", () => {
  it("carries notes both ways, undoes only the shell's own, and fills the window at both sizes", async () => {
    await stack.app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(`${STUDIO}/board/${boardId}`)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
    // A new member is asked about news and how they like to work, once each.
    await stack.app.waitIn(
      "main",
      `const modal = document.querySelector('[aria-modal="true"]');
       const answer = modal && [...modal.querySelectorAll("button")].find((b) => ["Use this", "Continue"].includes(b.textContent.trim()));
       if (answer) answer.click();
       const canvas = document.querySelector('[role="application"][aria-label="Whiteboard"]');
       const waiting = [...document.querySelectorAll('[role="status"]')].some((s) => s.textContent.includes("Connecting"));
       return !modal && !!canvas && !waiting;`,
      "the live board in the shell",
    ).catch(async (e) => {
      process.stderr.write("the shell at the time-out: " + await stack.app.evalIn<string>("main", `return location.pathname + " | " + document.body.innerText.slice(0, 600)`) + "\n");
      throw e;
    });
    mina = await minaInChromium();

    // Mina's note reaches the shell.
    await mina.getByRole("button", { name: "Sticky note (N)" }).click();
    await mina.mouse.click(500, 400);
    const [hers] = await until("Mina's note in the shell", async () => {
      const ids = await shellNotes();
      return ids.length === 1 && ids;
    });
    expect(await minaNotes()).toEqual([hers]);

    // The shell's note, made with the X server's own pointer, reaches Mina and the service.
    await press("Sticky note (N)");
    await clickInShell(900, 560);
    const mine = await until("the shell's note at Mina", async () => {
      const ids = await minaNotes();
      return ids.length === 2 && ids.find((id) => id !== hers);
    });
    expect((await serviceDoc()).objects[mine]).toMatchObject({ t: "sticky", by: me.id });
    // Mina sees who is here by the name the service knows.
    await mina.getByRole("group", { name: "Here now" }).getByRole("button", { name: `Follow ${me.name}` }).waitFor({ timeout: 20_000 });

    for (const size of SCREEN_SIZES) {
      await resizeMain(stack.display, stack.app, size);
      const fit = await stack.app.evalIn<{ scrolls: boolean; tools: boolean }>(
        "main",
        `return { scrolls: document.scrollingElement.scrollHeight > innerHeight,
                  tools: document.querySelector(".board-toolbar").getBoundingClientRect().bottom <= innerHeight };`,
      );
      expect(fit).toEqual({ scrolls: false, tools: true });
      await saveMainScreen(stack.display, stack.app, "board");
    }
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);

    // Undo in the shell takes back its own note and leaves Mina's.
    await press("Undo");
    await until("only Mina's note at Mina", async () => (await minaNotes()).join() === hers);
    await until("only Mina's note in the shell", async () => (await shellNotes()).join() === hers);
    const doc = await serviceDoc();
    expect(Object.keys(doc.objects).filter((id) => doc.objects[id]!.t === "sticky")).toEqual([hers]);
  });

  it("lists the boards, and styles a picked note for both with the style bar, usable at both sizes", async () => {
    const go = (path: string) => stack.app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(path)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
    await go(`${STUDIO}/board`);
    // A new member sees the workspace's board and the open Space's, not the restricted one.
    await stack.app.waitIn(
      "main",
      `return [...document.querySelectorAll(".boards-card-name")].map((e) => e.textContent).sort().join() === "Launch wall,Release plan"`,
      "the boards listed in the shell",
    );
    for (const size of SCREEN_SIZES) {
      await resizeMain(stack.display, stack.app, size);
      await saveMainScreen(stack.display, stack.app, "boards-page");
    }
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);

    await go(`${STUDIO}/board/${boardId}`);
    await stack.app.waitIn(
      "main",
      `return !!document.querySelector(".board-note") && ![...document.querySelectorAll('[role="status"]')].some((s) => s.textContent.includes("Connecting"))`,
      "the board again in the shell",
    );
    const [hers] = await minaNotes();
    // The board may still be fitting itself to the window after it connects: the note is
    // clicked where it stands once it has stood still for a second, not where it was.
    const at = await stack.app.waitIn<{ x: number; y: number }>(
      "main",
      `const r = document.querySelector('.board-note[data-object-id="${hers}"]').getBoundingClientRect();
       const at = { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
       const key = at.x + "," + at.y;
       const seen = (window.__noteAt ??= { key: "", since: 0 });
       if (seen.key !== key) return (seen.key = key, seen.since = performance.now(), false);
       return performance.now() - seen.since > 1000 && at;`,
      "the note standing still",
    );
    await clickInShell(at.x, at.y);
    await press("Colour");
    await press("Mint");
    await until("the mint note at Mina", async () => (await mina.locator(`.board-note[data-object-id="${hers}"]`).getAttribute("style"))?.includes("--color-ok-tint"));
    await press("Colour");
    for (const size of SCREEN_SIZES) {
      await resizeMain(stack.display, stack.app, size);
      // Nothing fixed to the window (the device card) covers the tools or the style bar.
      const covered = await stack.app.evalIn<string[]>(
        "main",
        `const card = document.querySelector(".desktop-setup-card");
         if (!card) return [];
         const c = card.getBoundingClientRect();
         return [".board-toolbar", ".board-style-bar"].filter((sel) => {
           const r = document.querySelector(sel).getBoundingClientRect();
           return r.left < c.right && c.left < r.right && r.top < c.bottom && c.top < r.bottom;
         });`,
      );
      expect(covered).toEqual([]);
      await saveMainScreen(stack.display, stack.app, "board-style-bar");
    }
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);
  });
});

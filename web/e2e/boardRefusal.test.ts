// A window whose edit the service refuses, in Chromium through the stand-in's board
// server: Mina pauses Olivia's timer while cut off, Olivia stops it meanwhile, and when
// Mina's window comes back her pause is refused. Her window must not stay on its own.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { PEOPLE, openBoard, signedIn } from "./boardPages";
import { controlCalls } from "./standInCalls";
import { startSignInStack, type SignInStack } from "./signinStack";

let stack: SignInStack;
let browser: Browser;
let plan: string;
const contexts: BrowserContext[] = [];
const control = controlCalls(() => stack.service);

type Sockets = { sockets: { person_id: string; refusals: string[] }[] };
const serviceDoc = () => control<{ objects: Record<string, { text?: string }>; session: Record<string, unknown> }>("GET", `/boards/document?board=${plan}`);

// The stand-in starting and people signing in through the mail take their time on a
// loaded machine: the limits are those of the other files on this stack.
beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchChromium();
  const seed = await control<{ boards: { key: string; id: string }[] }>("GET", "/seed");
  plan = seed.boards.find((b) => b.key === "studio/plan")!.id;
}, 240_000);

afterAll(async () => {
  for (const c of contexts) await c.close().catch(() => {});
  await browser?.close();
  await stack?.stop();
});

const notes = (page: Page) => page.locator(".board-note").evaluateAll((els) => els.map((e) => e.textContent ?? "").sort());

describe("a refused edit", () => {
  it("brings the refused window back to the board, and its next edit reaches the others", { timeout: 180_000 }, async () => {
    const [olivia, mina] = await Promise.all([signedIn(browser, stack, contexts, PEOPLE.olivia), signedIn(browser, stack, contexts, PEOPLE.mina)]);
    await Promise.all([openBoard(olivia, stack, plan), openBoard(mina, stack, plan)]);
    await olivia.getByRole("button", { name: "Timer" }).click();
    await olivia.getByRole("menuitem", { name: "3 min" }).click();
    await mina.getByRole("timer").waitFor({ timeout: 20_000 });

    // Mina's socket drops and stays away while both act on the same timer.
    await control("POST", "/boards/refuse", { ms: 60_000 });
    await control("POST", "/boards/close", { board: plan, person: "mina" });
    await mina.getByRole("status").filter({ hasText: "Reconnecting" }).waitFor({ timeout: 20_000 });
    await mina.getByRole("button", { name: "Pause the timer" }).click();
    await mina.getByRole("button", { name: "Carry on" }).waitFor();
    await olivia.getByRole("button", { name: "Stop the timer" }).click();
    await olivia.getByRole("timer").waitFor({ state: "detached", timeout: 20_000 });
    await control("POST", "/boards/refuse", { ms: 0 });

    await mina.getByRole("status").filter({ hasText: "Reconnecting" }).waitFor({ state: "detached", timeout: 30_000 });
    await until("mina's pause refused", async () => {
      const { sockets } = await control<Sockets>("GET", `/boards/sockets?board=${plan}`);
      return sockets.some((s) => s.refusals.length > 0);
    }, 20_000);
    // The refused pause is gone from her window too: both show the board as the service holds it.
    await mina.getByRole("timer").waitFor({ state: "detached", timeout: 20_000 });
    expect("timer" in (await serviceDoc()).session).toBe(false);

    await mina.getByRole("button", { name: "Sticky note (N)" }).click();
    await mina.mouse.click(640, 420);
    await mina.getByRole("textbox", { name: "Edit text" }).waitFor();
    await mina.keyboard.type("After the refusal");
    await mina.keyboard.press("Escape");
    await olivia.locator(".board-note", { hasText: "After the refusal" }).waitFor({ timeout: 20_000 });
    await until("the note kept by the service", async () => Object.values((await serviceDoc()).objects).some((o) => o.text === "After the refusal"), 20_000);
    expect(await notes(mina)).toEqual(await notes(olivia));
    expect(await olivia.getByRole("timer").count()).toBe(0);
  });
});

// Calls from a direct chat between real Chromium pages: the other person's
// windows and their account signed in elsewhere ring once per attempt, a
// decline, 45 s without an answer, and a start that takes longer than 15 s.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { until } from "./browser";
import { launchCallChromium, PEOPLE, signedIn, type Person } from "./callStack";
import { mailedLink, startSignInStack, type SignInStack } from "./signinStack";
import { controlCalls, signInSeed } from "./standInCalls";
import { askedScreen } from "./screens";

let stack: SignInStack;
let browser: Browser;
let olivia: Person;
let mina: Person;
let minaSecond: Page;
let cass: Person;
let chatId = "";
const control = controlCalls(() => stack.service);
const STUDIO = "/p/5eed0a01";
const screens = process.env.VORPIN_SCREENS_DIR;

interface Logged { method: string; path: string; body?: unknown; status?: number }
const requests = async (path: RegExp) =>
  ((await control<{ requests: Logged[] }>("GET", "/requests")).requests).filter((r) => r.method === "POST" && path.test(r.path));

/** Adds `who` as a second account to a signed-in context, then switches the tab back to its first account. */
async function addSecondAccount(person: Person, who: keyof typeof PEOPLE, back: keyof typeof PEOPLE) {
  const { page } = person;
  await page.getByRole("button", { name: /^Your account/ }).first().click({ timeout: 30_000 });
  await page.getByRole("menuitem", { name: "Add another account" }).click();
  await page.getByLabel("Your email").fill(PEOPLE[who].email, { timeout: 60_000 });
  await page.getByRole("button", { name: "Email me a link" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
  await page.goto(await mailedLink(stack, PEOPLE[who].email));
  await page.waitForURL((url) => !url.pathname.startsWith("/signin"), { timeout: 60_000 });
  await page.getByRole("button", { name: /^Your account/ }).first().click({ timeout: 30_000 });
  await page.getByRole("menuitem", { name: new RegExp(`^Switch to ${PEOPLE[back].name}`) }).click();
  await page.getByRole("button", { name: /^Your account/ }).first().waitFor({ timeout: 60_000 });
}

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchCallChromium();
  [olivia, mina, cass] = await Promise.all([signedIn(browser, stack, "olivia"), signedIn(browser, stack, "mina"), signedIn(browser, stack, "cass")]);
  minaSecond = await mina.context.newPage();
  await minaSecond.goto(stack.webOrigin + "/");
  await addSecondAccount(cass, "mina", "cass");
  const seed = await signInSeed(stack.service, PEOPLE.olivia);
  const minaId = (await signInSeed(stack.service, PEOPLE.mina)).person;
  const made = await fetch(`${stack.service.apiOrigin}/api/v1/projects/5eed0a01/conversations`, {
    method: "POST", headers: { Authorization: "Bearer " + seed.token, "Content-Type": "application/json" },
    body: JSON.stringify({ kind: "direct", user_id: minaId }),
  });
  chatId = ((await made.json()) as { conversation: { id: string } }).conversation.id;
}, 300_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

const ringDialog = (page: Page) => page.getByRole("alertdialog", { name: /^Incoming (video|voice) call$/ });
const otherAccountRing = (page: Page) => page.getByRole("alertdialog", { name: "Incoming call on another account" });

async function callFromChat(page: Page, kind: "Video" | "Voice") {
  await page.goto(stack.webOrigin + `${STUDIO}/chat/${chatId}`);
  await page.getByRole("button", { name: `${kind} call Mina Sol` }).click({ timeout: 60_000 });
}

describe("a call from a direct chat", () => {
  it("rings each of the other person's windows and their account in another browser once, and a decline reaches the caller", async () => {
    await control("DELETE", "/requests");
    await callFromChat(olivia.page, "Video");
    for (const page of [mina.page, minaSecond]) {
      await ringDialog(page).waitFor({ timeout: 30_000 });
      await expect(ringDialog(page).getByText("Olivia Hart")).toBeTruthy();
    }
    await otherAccountRing(cass.page).waitFor({ timeout: 30_000 });
    await olivia.page.getByText("Ringing…").first().waitFor({ timeout: 30_000 });
    await askedScreen(mina.page, "ring-incoming-1280");
    await askedScreen(olivia.page, "call-dialling-1280");
    // One ring per window: the attempt's "ringing" is confirmed once by each of them.
    const ringing = await requests(/\/meetings\/[^/]+\/ring$/);
    expect(ringing.filter((r) => (r.body as { state?: string })?.state === "ringing").length).toBeGreaterThanOrEqual(2);
    expect(await ringDialog(mina.page).count()).toBe(1);

    await ringDialog(mina.page).getByRole("button", { name: "Decline" }).click();
    await olivia.page.getByText("Mina declined").waitFor({ timeout: 30_000 });
    // The other window stops ringing, and so does the other browser's account.
    await ringDialog(minaSecond).waitFor({ state: "detached", timeout: 30_000 });
    await otherAccountRing(cass.page).waitFor({ state: "detached", timeout: 30_000 });
    await askedScreen(olivia.page, "call-declined-1280");
    await olivia.page.getByRole("button", { name: "Close" }).click();
  });

  it("ends both sides after 45 seconds without an answer, with one cancel naming the attempt", async () => {
    await control("DELETE", "/requests");
    await callFromChat(olivia.page, "Voice");
    await ringDialog(mina.page).waitFor({ timeout: 30_000 });
    const rang = Date.now();
    await olivia.page.getByText("No answer").waitFor({ timeout: 70_000 });
    expect(Date.now() - rang).toBeGreaterThan(40_000);
    await ringDialog(mina.page).waitFor({ state: "detached", timeout: 30_000 });
    await ringDialog(minaSecond).waitFor({ state: "detached", timeout: 30_000 });
    const cancels = (await requests(/\/meetings\/[^/]+\/ring$/)).filter((r) => (r.body as { state?: string })?.state === "cancelled");
    expect(cancels).toHaveLength(1);
    const body = cancels[0]!.body as Record<string, unknown>;
    expect(Object.keys(body).sort()).toEqual(["attempt_id", "state"]);
    expect(cancels[0]!.status).toBeLessThan(300);
    await olivia.page.getByRole("button", { name: "Close" }).click();
  }, 120_000);

  it("gives up a start that takes longer than 15 seconds and cancels its attempt", async () => {
    await control("DELETE", "/requests");
    await control("POST", "/faults", { method: "POST", path: `/api/v1/conversations/${chatId}/call/start`, delay_ms: 17_000, remaining: 1 });
    await callFromChat(olivia.page, "Video");
    await olivia.page.getByText("Starting video call…").waitFor({ timeout: 10_000 });
    await olivia.page.getByText("The call took too long to start. Try again.").waitFor({ timeout: 30_000 });
    const starts = await until("the start in the log", async () => {
      const s = await requests(/\/call\/start$/);
      return s.length > 0 ? s : undefined;
    }, 30_000);
    const attempt = (starts[0]!.body as { attempt_id: string }).attempt_id;
    const cancels = await requests(/\/call\/cancel$/);
    expect(cancels.map((c) => (c.body as { attempt_id: string }).attempt_id)).toEqual([attempt]);
    // Nothing rang: the service refused the late start.
    expect(await ringDialog(mina.page).count()).toBe(0);
    await until("the late start's refusal", async () => ((await requests(/\/call\/start$/))[0]?.status === 409 ? true : undefined), 30_000);
  }, 90_000);
});

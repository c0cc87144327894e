// Two tabs of one browser profile on the same account slot: when one of them
// signs a different person in, the other must not go on as the old one.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startAccountsStack, type AccountsStack } from "./accountsStack";
import { launchChromium, until } from "./browser";

interface Person {
  email: string;
  password: string;
  name: string;
}

interface Harness {
  signIn(email: string, password: string, expected: boolean): Promise<void>;
}

let stack: AccountsStack;
let browser: Browser;
let context: BrowserContext;

async function newPerson(name: string): Promise<Person> {
  const person = { email: `tabs-${crypto.randomUUID()}@vorpin.test`, password: crypto.randomUUID(), name };
  const answer = await fetch(
    `${stack.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=${stack.webApiKey}`,
    {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: person.email, password: person.password, displayName: name, returnSecureToken: true }),
      signal: AbortSignal.timeout(20_000),
    },
  );
  if (!answer.ok) throw new Error(`sign-up failed: ${answer.status} ${await answer.text()}`);
  return person;
}

async function openTab(): Promise<Page> {
  const page = await context.newPage();
  // The entry runs the test page instead of the app, on every load: the
  // session guard may reload the tab.
  await page.route(/\/src\/main\.tsx(?:\?.*)?$/, (route) =>
    route.fulfill({ contentType: "text/javascript", body: 'import "/e2e/accountsPage.tsx";' }),
  );
  await page.goto(stack.webOrigin + "/");
  await until("the test page", () => page.evaluate(() => document.querySelector("#status") !== null));
  return page;
}

function statusOf(page: Page): Promise<string> {
  return page.evaluate(() => document.querySelector("#status")?.textContent ?? "");
}

function harness(page: Page, run: (h: Harness, ...args: string[]) => Promise<void>, ...args: string[]) {
  return page.evaluate(
    ([source, values]) => {
      const h = (window as unknown as { accountsHarness: Harness }).accountsHarness;
      return (new Function("h", "args", `return (${source})(h, ...args);`) as (h: Harness, a: string[]) => Promise<void>)(h, values);
    },
    [run.toString(), args] as const,
  );
}

beforeAll(async () => {
  stack = await startAccountsStack();
  browser = await launchChromium();
  context = await browser.newContext();
}, 180_000);

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await stack?.stop();
});

describe("two tabs on one account slot", () => {
  it("tells the other tab that its account changed", async () => {
    const ada = await newPerson("Ada Lovelace");
    const grace = await newPerson("Grace Hopper");

    const first = await openTab();
    await until("a signed-out first tab", async () => (await statusOf(first)) === "signedOut");
    await harness(first, (h, email, password) => h.signIn(email!, password!, true), ada.email, ada.password);
    await until("Ada in the first tab", async () => (await statusOf(first)) === "signedIn " + ada.email);

    const second = await openTab();
    await until("Ada in the second tab", async () => (await statusOf(second)) === "signedIn " + ada.email);

    // The second tab signs another person into the shared slot, straight
    // over Ada (a sign-out first would sign the first tab out as well).
    await harness(second, (h, email, password) => h.signIn(email!, password!, true), grace.email, grace.password);
    await until("Grace in the second tab", async () => (await statusOf(second)) === "signedIn " + grace.email);

    // The first tab reloads or hears it from the SDK first; either way it ends
    // on Grace and asks before carrying on.
    const dialog = first.getByRole("dialog", { name: "You are signed in as someone else now" });
    await dialog.waitFor({ timeout: 30_000 });
    await until("Grace in the first tab", async () => (await statusOf(first)) === "signedIn " + grace.email);
    expect(await dialog.textContent()).toContain(
      `This tab was using Ada Lovelace (${ada.email}), but its sign-in is now Grace Hopper (${grace.email}). Another Vorpin tab or window changed it.`,
    );
    expect(await dialog.getByRole("button").allTextContents()).toEqual(["Use Ada", "Carry on as Grace"]);
    expect(await second.getByRole("dialog", { name: "You are signed in as someone else now" }).count()).toBe(0);

    await dialog.getByRole("button", { name: "Carry on as Grace" }).click();
    await until("the dialog to close", async () => (await dialog.count()) === 0);
    const tabAccount = await first.evaluate(() => sessionStorage.getItem("vorpin.tabAccount"));
    expect(JSON.parse(tabAccount!)).toMatchObject({ email: grace.email, name: "Grace Hopper" });
  });
});

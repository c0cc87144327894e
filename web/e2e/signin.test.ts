// The e-mail sign-in link in a real browser: asked for on the sign-in page,
// taken from the stand-in's outbox and opened in the same profile.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { mailedLink, startSignInStack, type SignInStack } from "./signinStack";

let stack: SignInStack;
let browser: Browser;

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

describe("the e-mail sign-in link in Chromium", () => {
  it("signs in from the mailed link in the profile that asked for it", async () => {
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      const email = `e2e-${crypto.randomUUID()}@vorpin.test`;
      await page.goto(stack.webOrigin + "/signin?next=%2Ftasks");
      await page.getByLabel("Your email").fill(email, { timeout: 60_000 });
      await page.getByRole("button", { name: "Email me a link" }).click();
      await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });

      const link = await mailedLink(stack, email);
      await page.goto(link);
      await page.waitForURL((url) => url.origin === stack.webOrigin && url.pathname === "/tasks", { timeout: 60_000 });

      const stored = await page.evaluate(() => ({
        session: localStorage.getItem("vorpin.session"),
        email: localStorage.getItem("vorpin.emailForSignIn"),
      }));
      expect(stored.session).toMatch(/^[A-Za-z0-9]{10,}$/);
      expect(stored.email).toBeNull();
      await until("the account list entry", () =>
        page.evaluate((address) => (localStorage.getItem("vorpin.accounts") ?? "").includes(address), email),
      );
    } finally {
      await context.close();
    }
  });
});

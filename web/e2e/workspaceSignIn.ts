// Signing a seed person in through the real sign-in page, for the workspace screens' tests.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { mailedLink, type SignInStack } from "./signinStack";

export interface SignedInPage {
  context: BrowserContext;
  page: Page;
}

/** A fresh browser profile signed in as `email`, on `next`; the first sign-in's welcome is answered. */
export async function signedInPage(
  stack: SignInStack,
  browser: Browser,
  email: string,
  next = "/",
  viewport = { width: 1280, height: 840 },
): Promise<SignedInPage> {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  await page.goto(stack.webOrigin + "/signin?next=" + encodeURIComponent(next));
  await page.getByLabel("Your email").fill(email, { timeout: 60_000 });
  await page.getByRole("button", { name: "Email me a link" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
  await page.goto(await mailedLink(stack, email));
  await page.waitForURL((url) => url.origin === stack.webOrigin && !url.pathname.startsWith("/signin"), { timeout: 60_000 });
  const welcome = page.getByRole("alertdialog", { name: "Welcome to Vorpin" });
  try {
    await welcome.getByRole("button", { name: "Continue" }).click({ timeout: 5_000 });
    await welcome.waitFor({ state: "detached" });
  } catch {
    // Asked before, on an earlier sign-in of this person.
  }
  return { context, page };
}

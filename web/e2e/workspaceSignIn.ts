// Signing a seed person in through the real sign-in page, for the workspace screens' tests.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { signInByMail, type SignInStack } from "./signinStack";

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
  await signInByMail(page, stack, email, { next });
  return { context, page };
}

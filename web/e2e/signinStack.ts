// The whole web client (built, or its sources on Vite's dev server) next to a stand-in, with the
// client's sign-in pointed at the stand-in's own sign-in emulator.
import type { Page } from "playwright-core";
import { until } from "./browser";
import { startDevStack, type StandIn } from "./devStack";

export interface SignInStack {
  webOrigin: string;
  service: StandIn;
  stop(): Promise<void>;
}

/** `sources`: the pages import the client's own modules (Vite serves them); otherwise the built client. */
export async function startSignInStack({ sources = false }: { sources?: boolean } = {}): Promise<SignInStack> {
  const { webOrigin, service, stop } = await startDevStack({
    name: "sign-in stack",
    client: sources ? "sources" : "built",
    settings: (s, origin) => ({
      VITE_API_ORIGIN: s.apiOrigin,
      VITE_AUTH_EMULATOR: s.authEmulatorOrigin,
      VITE_FIREBASE_API_KEY: s.webApiKey,
      VITE_WEB_APP_ORIGIN: origin,
    }),
    ...(sources ? { optimizeDeps: { entries: ["src/main.tsx"] } } : {}),
  });
  return { webOrigin, service, stop };
}

/** The newest sign-in link the stand-in mailed to `email`. */
export function mailedLink(stack: SignInStack, email: string): Promise<string> {
  return until("the sign-in mail", async () => {
    const answer = await fetch(`${stack.service.controlOrigin}/mail?to=${encodeURIComponent(email)}`);
    const { mail } = (await answer.json()) as { mail: { link: string }[] };
    return mail.at(-1)?.link;
  });
}

/**
 * Signs `page` in as `email` through the sign-in page and the mailed link, landing on `next`.
 * The welcome question comes only at a person's first sign-in: `welcome` "expected" waits
 * for it, "maybe" answers it if it shows within a few seconds.
 */
export async function signInByMail(
  page: Page,
  stack: SignInStack,
  email: string,
  { next = "/", welcome = "maybe" }: { next?: string; welcome?: "expected" | "maybe" } = {},
): Promise<void> {
  await page.goto(stack.webOrigin + "/signin?next=" + encodeURIComponent(next));
  await page.getByLabel("Your email").fill(email, { timeout: 60_000 });
  await page.getByRole("button", { name: "Email me a link" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
  await page.goto(await mailedLink(stack, email));
  await page.waitForURL((url) => url.origin === stack.webOrigin && !url.pathname.startsWith("/signin"), { timeout: 60_000 });
  const dialog = page.getByRole("dialog", { name: "Welcome to Vorpin" });
  const shown = await dialog.waitFor({ timeout: welcome === "expected" ? 30_000 : 5_000 }).then(() => true, (e: unknown) => {
    if (welcome === "expected") throw e;
    return false;
  });
  if (!shown) return;
  await dialog.getByRole("button", { name: "Continue" }).click();
  await dialog.waitFor({ state: "detached" });
}

// The task page's browser test stack: the dev server and stand-in, Chromium,
// Mina's session on the studio's task page, and the calls the task tests make.
import { mkdirSync } from "node:fs";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { launchChromium } from "./browser";
import { startSignInStack, type SignInStack } from "./signinStack";
import { MINA, signInSeed, type SeedSession } from "./standInCalls";
import { SCREENS, STUDIO, taskScreens } from "./taskScreens";

export { SCREENS, STUDIO };

export type TaskPageStack = ReturnType<typeof taskScreens> & {
  readonly stack: SignInStack;
  readonly browser: Browser;
  readonly mina: SeedSession;
};

/** Starts the stack before the file's tests and stops it after them. */
export function useTaskPageStack(): TaskPageStack {
  let stack: SignInStack;
  let browser: Browser;
  let mina: SeedSession;

  beforeAll(async () => {
    stack = await startSignInStack();
    browser = await launchChromium();
    mina = await signInSeed(stack.service, MINA);
    mkdirSync(SCREENS, { recursive: true });
  });
  afterAll(async () => {
    await browser?.close();
    await stack?.stop();
  });

  return {
    ...taskScreens(() => stack, () => mina),
    get stack() {
      return stack;
    },
    get browser() {
      return browser;
    },
    get mina() {
      return mina;
    },
  };
}

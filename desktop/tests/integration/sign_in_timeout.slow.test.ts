// An unanswered browser sign-in runs out. The test shell waits a few seconds instead of
// the product's 300 (the same code path, with the wait as a setting).
import { beforeAll, expect, it } from "vitest";
import type { Driver } from "./driver";
import { useDesktop } from "./fixture";
import { addresses, nextAddress, outcome, startSignIn } from "./sign_in_helpers";

const desktop = useDesktop();
let driver: Driver;
const waitMs = 3000;

beforeAll(async () => {
  ({ driver } = await desktop.startApp({ recorder: true, env: { VORPIN_TEST_SIGN_IN_WAIT_MS: String(waitMs) } }));
  await driver.call("main", "listen", { name: "desktop-sign-in-url" });
});

it("times out once the wait after the browser was opened has passed and leaves the slot empty", async () => {
  const tag = await startSignIn(driver, "main", { provider: "microsoft" });
  await nextAddress(driver, 0);
  const opened = Date.now();
  expect(await outcome(driver, tag, 60_000)).toEqual({ tag, err: "Sign-in timed out. Try again." });
  // Not before the wait (the address event may reach the test a little after it left).
  expect(Date.now() - opened).toBeGreaterThanOrEqual(waitMs - 500);

  const next = await startSignIn(driver, "main");
  await nextAddress(driver, 1);
  expect(addresses(driver)).toHaveLength(2);
  expect(await driver.invoke("main", "cancel_browser_sign_in")).toBeNull();
  expect(await outcome(driver, next)).toEqual({ tag: next, err: "Sign-in cancelled" });
});

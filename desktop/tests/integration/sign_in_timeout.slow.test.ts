// The full five minutes of an unanswered browser sign-in: slow, so in a file of its own.
import { beforeAll, expect, it } from "vitest";
import type { Driver } from "./driver";
import { useDesktop } from "./fixture";
import { addresses, nextAddress, outcome, startSignIn } from "./sign_in_helpers";

const desktop = useDesktop();
let driver: Driver;

beforeAll(async () => {
  ({ driver } = await desktop.startApp({ recorder: true }));
  await driver.call("main", "listen", { name: "desktop-sign-in-url" });
});

it("times out 300 seconds after the browser was opened and leaves the slot empty", { timeout: 420_000 }, async () => {
  const tag = await startSignIn(driver, "main", { provider: "microsoft" });
  await nextAddress(driver, 0);
  expect(await outcome(driver, tag, 360_000)).toEqual({ tag, err: "Sign-in timed out. Try again." });

  const next = await startSignIn(driver, "main");
  await nextAddress(driver, 1);
  expect(addresses(driver)).toHaveLength(2);
  expect(await driver.invoke("main", "cancel_browser_sign_in")).toBeNull();
  expect(await outcome(driver, next)).toEqual({ tag: next, err: "Sign-in cancelled" });
});

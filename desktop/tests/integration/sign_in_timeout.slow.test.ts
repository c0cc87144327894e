// An unanswered browser sign-in runs out. The test shell waits a few seconds instead of
// the product's 300 (the same code path, with the wait as a setting).
import { afterAll, beforeAll, expect, it } from "vitest";
import { Driver, launchApp, removeHome, startBus, startDisplay, type Bus, type Display, type Shell } from "./driver";
import { makeRecorderHome, type Recorder } from "./recorder";
import { addresses, nextAddress, outcome, startSignIn } from "./sign_in_helpers";

let display: Display;
let bus: Bus;
let driver: Driver;
let recorder: Recorder;
let shell: Shell & { home: string };
const waitMs = 3000;

beforeAll(async () => {
  display = await startDisplay();
  bus = await startBus();
  driver = await Driver.start();
  recorder = makeRecorderHome();
  shell = launchApp(display, driver, { bus, home: recorder.home, env: { VORPIN_TEST_SIGN_IN_WAIT_MS: String(waitMs) } });
  await driver.page("main");
  await driver.call("main", "listen", { name: "desktop-sign-in-url" });
});

afterAll(async () => {
  await shell?.stop();
  if (recorder) removeHome(recorder.home);
  driver?.close();
  bus?.stop();
  display?.stop();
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

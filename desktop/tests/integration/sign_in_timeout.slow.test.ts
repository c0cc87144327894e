// The full five minutes of an unanswered browser sign-in: slow, so in a file of its own.
import { afterAll, beforeAll, expect, it } from "vitest";
import { Driver, launchApp, removeHome, startBus, startDisplay, type Bus, type Display, type Shell } from "./driver";
import { makeRecorderHome, type Recorder } from "./recorder";
import { addresses, nextAddress, outcome, startSignIn } from "./sign_in_helpers";

let display: Display;
let bus: Bus;
let driver: Driver;
let recorder: Recorder;
let shell: Shell & { home: string };

beforeAll(async () => {
  display = await startDisplay();
  bus = await startBus();
  driver = await Driver.start();
  recorder = makeRecorderHome();
  shell = launchApp(display, driver, { bus, home: recorder.home });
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

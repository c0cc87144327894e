import { beforeAll, describe, expect, it } from "vitest";
import { sleep, type Driver } from "./driver";
import { useDesktop } from "./fixture";
import { openedAfter as openedFrom, type Recorder } from "./recorder";

const desktop = useDesktop();
let driver: Driver;
let recorder: Recorder;
let start: { href: string; loads: number };

beforeAll(async () => {
  ({ driver, recorder } = await desktop.startApp({ recorder: true }));
  start = await where();
});

const where = () => driver.call<{ href: string; loads: number }>("main", "where");

const openedAfter = (count: number) => openedFrom(driver, recorder, count);

// The main window still shows the page it started with, never reloaded.
async function expectSamePage() {
  expect(await where()).toEqual(start);
  expect(driver.hellos.filter((h) => h.label === "main")).toHaveLength(1);
}

describe("the main window's navigation filter", () => {
  it("a clicked https or mailto link opens on the desktop and the window keeps its page", async () => {
    let seen = recorder.opened().length;
    await driver.call("main", "click_link", { url: "https://example.com/docs?q=1" });
    expect(await openedAfter(seen)).toEqual(["web https://example.com/docs?q=1"]);

    seen = recorder.opened().length;
    await driver.call("main", "click_link", { url: "mailto:team@example.com" });
    expect(await openedAfter(seen)).toEqual(["mail mailto:team@example.com"]);
    await sleep(500);
    await expectSamePage();
  });

  it("tel:, ftp:, data: and about:blank go nowhere", async () => {
    const seen = recorder.opened().length;
    for (const url of ["tel:+15551234", "ftp://example.com/file", "data:text/html,<p>away</p>", "about:blank"]) {
      await driver.call("main", "navigate", { url });
      await sleep(700);
      await expectSamePage();
    }
    expect(recorder.opened().slice(seen)).toEqual([]);
  });

  it("an https frame inside the page starts no browser", async () => {
    const seen = recorder.opened().length;
    await driver.call("main", "add_frame", { url: "https://127.0.0.1:9/" });
    await sleep(2000);
    expect(recorder.opened().slice(seen)).toEqual([]);
    await expectSamePage();
  });

  it("window.open of an https address opens the browser and no window", async () => {
    const seen = recorder.opened().length;
    expect(await driver.call("main", "open_window", { url: "https://example.com/x" })).toEqual({ opened: false });
    expect(await openedAfter(seen)).toEqual(["web https://example.com/x"]);
    await sleep(500);
    expect(new Set(driver.hellos.map((h) => h.label))).toEqual(new Set(["main"]));
    await expectSamePage();
  });

  it("moving to another route of the app stays in the window and opens nothing", async () => {
    const seen = recorder.opened().length;
    await driver.call("main", "navigate", { url: "/index.html?route=signin" });
    await driver.page("main", 2);
    expect((await where()).href).toBe("vorpin-app://localhost/index.html?route=signin");
    await sleep(500);
    expect(recorder.opened().slice(seen)).toEqual([]);
  });
});

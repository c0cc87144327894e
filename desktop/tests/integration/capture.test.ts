import { existsSync } from "node:fs";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import {
  asanAppShellBinary,
  Driver,
  launchApp,
  removeHome,
  sleep,
  startDisplay,
  startProbeWindows,
  startWindowManager,
  type AppOptions,
  type Display,
  type Shell,
} from "./driver";

// Screen capture in the shipped shell under Xvfb with openbox: what the picker is
// offered, the frames a page receives and how sessions end.

interface Source {
  kind: string;
  id: number;
  name: string;
  audio_available: boolean;
}

interface Stats {
  id: string;
  frames: number;
  sizes: string[];
  times: number[];
  now: number;
}

let display: Display;
let stopWm: () => void;
const cleanups: Array<() => unknown> = [];

beforeAll(async () => {
  display = await startDisplay();
  stopWm = await startWindowManager(display);
});

afterEach(async () => {
  for (const c of cleanups.splice(0).reverse()) await c();
});

afterAll(() => {
  stopWm?.();
  display?.stop();
});

async function started(on = display, options: AppOptions = {}): Promise<{ driver: Driver; shell: Shell }> {
  const driver = await Driver.start();
  cleanups.push(() => driver.close());
  const shell = launchApp(on, driver, options);
  cleanups.push(async () => {
    await shell.stop();
    removeHome(shell.home);
  });
  await driver.page("main");
  return { driver, shell };
}

const sources = (driver: Driver, label = "main") => driver.invoke<Source[]>(label, "capture_sources");

async function screenId(driver: Driver): Promise<number> {
  const screens = (await sources(driver)).filter((s) => s.kind === "screen");
  expect(screens).toHaveLength(1);
  return screens[0].id;
}

const stats = (driver: Driver, label: string, tag: string) => driver.call<Stats>(label, "capture_stats", { tag });

async function framesAtLeast(driver: Driver, label: string, tag: string, n: number): Promise<Stats> {
  const deadline = Date.now() + 20000;
  for (;;) {
    const s = await stats(driver, label, tag);
    if (s.frames >= n) return s;
    if (Date.now() > deadline) throw new Error(`${tag}: ${s.frames} frames, not ${n}`);
    await sleep(100);
  }
}

const ends = (driver: Driver, id: string) =>
  driver.events.filter((e) => e.event === "screen-capture-ended" && e.payload === id).map((e) => e.label).sort();

describe("capture sources", () => {
  it("offers the screen, then the windows big enough, titled and not minimised", async () => {
    const { driver } = await started();
    const probes = await startProbeWindows(display, [
      { title: "probe 100x80", width: 100, height: 80, class: "Probe", colour: 0xff0000 },
      { title: "probe 99x80", width: 99, height: 80, class: "Probe" },
      { title: "probe 100x79", width: 100, height: 79, class: "Probe" },
      { title: "   ", width: 300, height: 200, class: "Probe" },
      { title: "  spaced out", width: 300, height: 200, class: "Probe" },
      { title: "minimised", width: 300, height: 200, class: "Probe", minimized: true },
      { title: "no class", width: 300, height: 200, class: null },
    ]);
    cleanups.push(() => probes.stop());
    const [fits, narrow, short, blank, spaced, minimised, classless] = probes.ids;

    const list = await sources(driver);
    for (const s of list) expect(Object.keys(s)).toEqual(["kind", "id", "name", "audio_available"]);
    expect(list[0]).toEqual({ kind: "screen", id: list[0].id, name: "Screen: screen", audio_available: false });
    expect(list.filter((s) => s.kind === "screen")).toHaveLength(1);
    const ours = list.filter((s) => probes.ids.includes(s.id));
    expect(ours).toEqual([
      { kind: "window", id: fits, name: "Probe \u2014 probe 100x80", audio_available: false },
      { kind: "window", id: spaced, name: "Probe \u2014   spaced out", audio_available: false },
      { kind: "window", id: classless, name: " \u2014 no class", audio_available: false },
    ]);
    for (const left of [narrow, short, blank, minimised]) expect(list.some((s) => s.id === left)).toBe(false);
    // The shell's own window is offered like any other.
    expect(list.some((s) => s.kind === "window" && s.name.endsWith(" \u2014 Vorpin"))).toBe(true);

    // A window of 100 x 80 grows to frames of 1500 x 1200.
    await driver.call("main", "capture_start", { tag: "w", kind: "window", sourceId: fits });
    expect((await framesAtLeast(driver, "main", "w", 3)).sizes).toEqual(["1500x1200"]);
  });

  it("gives 1920 x 1080 frames of a 3840 x 2160 screen", async () => {
    const large = await startDisplay("3840x2160x24");
    cleanups.push(() => large.stop());
    const { driver } = await started(large);
    await driver.call("main", "listen", { name: "screen-capture-ended" });
    const id = await driver.call<string>("main", "capture_start", { tag: "s", kind: "screen", sourceId: await screenId(driver) });
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect((await framesAtLeast(driver, "main", "s", 3)).sizes).toEqual(["1920x1080"]);
    expect(await driver.invoke("main", "stop_capture", { id })).toBeNull();
    await driver.waitFor(() => ends(driver, id).length === 1, "the end event");
  });
});

describe("capture sessions", () => {
  it("paces frames acknowledged at once to one per pass of 83 ms, and keeps them coming", async () => {
    // A small screen keeps each frame's own work far below the pass. The rate on an
    // idle machine is 10 to 12.5 a second; what holds under any load is that the pass
    // is never shortened (at most 12.5 a second over a few seconds) and that frames
    // go on arriving while they are acknowledged.
    const small = await startDisplay("640x480x24");
    cleanups.push(() => small.stop());
    const { driver } = await started(small);
    await driver.call("main", "capture_start", { tag: "s", kind: "screen", sourceId: await screenId(driver) });
    await framesAtLeast(driver, "main", "s", 5);
    await sleep(5500);
    // Counted over the last five seconds, away from the start.
    const s = await stats(driver, "main", "s");
    const from = s.now - 5000;
    const rate = s.times.filter((t) => t > from).length / 5;
    expect(rate).toBeLessThanOrEqual(12.5);
    expect(rate).toBeGreaterThanOrEqual(4);
  });

  it("refuses what it cannot start, and ends only the closed window's sessions", async () => {
    const { driver } = await started();
    const screen = await screenId(driver);
    for (const label of ["call-owner", "call-other"]) {
      await driver.invoke("main", "test_open_window", { label });
      await driver.page(label);
    }
    for (const label of ["main", "call-owner", "call-other"]) await driver.call(label, "listen", { name: "screen-capture-ended" });

    await expect(driver.call("main", "capture_start", { tag: "x", kind: "Screen", sourceId: screen })).rejects.toBe(
      "Choose a screen or window",
    );
    await expect(driver.call("main", "capture_start", { tag: "x", kind: "screen", sourceId: screen, shareAudio: true }))
      .rejects.toBe("System sound sharing is not available on this platform yet.");

    const owned = await driver.call<string>("call-owner", "capture_start", { tag: "a", kind: "screen", sourceId: screen });
    const mine = await driver.call<string>("main", "capture_start", { tag: "b", kind: "screen", sourceId: screen });
    await expect(driver.call("call-other", "capture_start", { tag: "c", kind: "screen", sourceId: screen })).rejects.toBe(
      "Stop another screen capture before starting this one",
    );
    // Neither another window's stop nor an unknown id does anything.
    expect(await driver.invoke("call-other", "stop_capture", { id: mine })).toBeNull();
    expect(await driver.invoke("main", "acknowledge_capture", { id: "no-such-capture" })).toBeNull();

    expect(await driver.invoke("main", "test_close_window", { label: "call-owner" })).toBe(true);
    await driver.waitFor(() => ends(driver, owned).length === 2, "the end of the closed window's capture");
    expect(ends(driver, owned)).toEqual(["call-other", "main"]);
    const before = (await stats(driver, "main", "b")).frames;
    await sleep(1000);
    expect((await stats(driver, "main", "b")).frames).toBeGreaterThan(before + 5);
    expect(ends(driver, mine)).toEqual([]);

    expect(await driver.invoke("main", "stop_capture", { id: mine })).toBeNull();
    await driver.waitFor(() => ends(driver, mine).length === 2, "the end of the stopped capture");
    expect(ends(driver, mine)).toEqual(["call-other", "main"]);
    // Both sessions are gone, so two can start again.
    await driver.call("call-other", "capture_start", { tag: "c", kind: "screen", sourceId: screen });
    await driver.call("call-other", "capture_start", { tag: "d", kind: "screen", sourceId: screen });
  });

  it("quits cleanly while a capture runs (sanitizer build)", async () => {
    expect(existsSync(asanAppShellBinary), asanAppShellBinary).toBe(true);
    const { driver, shell } = await started(display, { binary: asanAppShellBinary });
    await driver.call("main", "capture_start", { tag: "s", kind: "screen", sourceId: await screenId(driver) });
    await framesAtLeast(driver, "main", "s", 3);
    await driver.call("main", "fire_and_forget", { cmd: "test_tray", args: { id: "quit" } });
    expect(await shell.exited).toBe(0);
    expect(shell.output()).not.toMatch(/AddressSanitizer|runtime error|LeakSanitizer/);
  });
});

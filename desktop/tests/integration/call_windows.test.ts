import { describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import type { Driver } from "./driver";
import { useDesktop } from "./fixture";

const PROJECT = "ab12cd34";
const MEETING = "0f8fad5b-d9cb-469f-a165-70867728950e";
const ACCOUNT = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const OTHER_ACCOUNT = "16fd2706-8baf-433b-82eb-8c7fada847da";
const LABEL = `call-${ACCOUNT}-${MEETING}`;

interface WindowInfo {
  title: string;
  visible: boolean;
  width: number;
  height: number;
}

const desktop = useDesktop({ windowManager: true });

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function started() {
  const { driver } = await desktop.startApp();
  return driver;
}

const info = (driver: Driver, label: string) =>
  driver.invoke<WindowInfo | null>("main", "test_window", { label });

// The window manager applies a size a moment after it is asked for (later on a loaded
// machine); the last size seen is given back for the test to compare.
async function sizeOf(driver: Driver, label: string, width: number, height: number) {
  let last = await info(driver, label);
  await until(`${label} at ${width} x ${height}`, async () => {
    last = await info(driver, label);
    return last?.width === width && last?.height === height;
  }, 30_000).catch(() => undefined);
  return last;
}

const open = (driver: Driver, from: string, args: object) =>
  driver.invoke(from, "open_call_window", { project: PROJECT, meeting: MEETING, account: ACCOUNT, ...args });

describe("call windows", () => {
  it("opens one window per account and meeting on the meeting page", async () => {
    const driver = await started();
    expect(await open(driver, "main", { mic: true, cam: false })).toBeNull();
    const page = await driver.page(LABEL);
    expect(page.href.endsWith(
      `p/${PROJECT}/meetings/${MEETING}?join=1&account=${ACCOUNT}&mic=1&cam=0&compact=0`,
    )).toBe(true);
    expect(await sizeOf(driver, LABEL, 1040, 700)).toEqual({ title: "Vorpin call", visible: true, width: 1040, height: 700 });

    // Again, with other settings and from the call window itself: nothing new opens,
    // and the window keeps its first page.
    expect(await open(driver, "main", { mic: false, cam: true, compact: true })).toBeNull();
    expect(await open(driver, LABEL, { mic: true, cam: false })).toBeNull();
    // The shell answered both: a window it opened or a page it loaded for them would say hello soon.
    await sleep(1000);
    expect(driver.hellos.filter((h) => h.label === LABEL)).toHaveLength(1);
    expect((await driver.call<{ href: string; loads: number }>(LABEL, "where")).href).toBe(page.href);
    expect(await sizeOf(driver, LABEL, 1040, 700)).toMatchObject({ width: 1040, height: 700 });

    const other = `call-${OTHER_ACCOUNT}-${MEETING}`;
    expect(await open(driver, "main", { account: OTHER_ACCOUNT, mic: false, cam: false, compact: true })).toBeNull();
    const second = await driver.page(other);
    expect(second.href.endsWith(`?join=1&account=${OTHER_ACCOUNT}&mic=0&cam=0&compact=1`)).toBe(true);
    expect(await sizeOf(driver, other, 340, 260)).toMatchObject({ title: "Vorpin call", width: 340, height: 260 });
    expect(await info(driver, LABEL)).not.toBeNull();
  });

  it("tells each page its own window's label", async () => {
    const driver = await started();
    expect(await open(driver, "main", { mic: false, cam: false })).toBeNull();
    await driver.page(LABEL);
    expect(await driver.call(LABEL, "own_label")).toBe(LABEL);
    expect(await driver.call("main", "own_label")).toBe("main");
  });

  it("refuses bad destinations and missing arguments without opening anything", async () => {
    const driver = await started();
    const missing = driver.invoke("main", "open_call_window", { project: PROJECT, meeting: MEETING, account: ACCOUNT, mic: true });
    await expect(missing).rejects.toMatch(/`cam`/);
    for (const bad of [
      { project: "a/b" },
      { project: "" },
      { project: "x".repeat(161) },
      { meeting: "not-a-meeting" },
      { account: `${ACCOUNT}x` },
    ]) {
      await expect(open(driver, "main", { mic: true, cam: true, ...bad })).rejects.toBe("Invalid call destination");
    }
    expect(await info(driver, LABEL)).toBeNull();
    expect(driver.hellos.map((h) => h.label)).toEqual(["main"]);
  });

  it("names the window and its page by the ids as sent", async () => {
    const driver = await started();
    const upper = MEETING.toUpperCase();
    const label = `call-${ACCOUNT}-${upper}`;
    expect(await open(driver, "main", { meeting: upper, mic: true, cam: false })).toBeNull();
    const page = await driver.page(label);
    expect(page.href.endsWith(`p/${PROJECT}/meetings/${upper}?join=1&account=${ACCOUNT}&mic=1&cam=0&compact=0`)).toBe(true);
    // The same spelling finds that window; the lower-case one is another window.
    expect(await open(driver, "main", { meeting: upper, mic: true, cam: false })).toBeNull();
    expect(await open(driver, "main", { mic: true, cam: false })).toBeNull();
    await driver.page(LABEL);
    // Both windows said hello: a reload of either for the opens after the first would say it again soon.
    await sleep(1000);
    expect(driver.hellos.map((h) => h.label)).toEqual(["main", label, LABEL]);
    // A braced id is a UUID, but no window label can hold it.
    await expect(open(driver, "main", { meeting: `{${MEETING}}`, mic: true, cam: false })).rejects.toBe("Could not open the call window");
  });

  it("switches only call windows between the normal and the compact form", async () => {
    const driver = await started();
    await expect(driver.invoke("main", "set_call_compact", { compact: true })).rejects.toBe("Not a call window");
    expect(await info(driver, "main")).toMatchObject({ width: 1280, height: 840 });

    expect(await open(driver, "main", { mic: true, cam: true })).toBeNull();
    await driver.page(LABEL);
    expect(await sizeOf(driver, LABEL, 1040, 700)).toMatchObject({ width: 1040, height: 700 });

    expect(await driver.invoke(LABEL, "set_call_compact", { compact: true })).toBeNull();
    expect(await sizeOf(driver, LABEL, 340, 260)).toMatchObject({ visible: true, width: 340, height: 260 });
    expect(await driver.invoke(LABEL, "set_call_compact", { compact: false })).toBeNull();
    expect(await sizeOf(driver, LABEL, 1040, 700)).toMatchObject({ visible: true, width: 1040, height: 700 });
    // The page is not reloaded by a change of form.
    expect((await driver.call<{ loads: number }>(LABEL, "where")).loads).toBe(1);
  });
});

import { beforeAll, describe, expect, it } from "vitest";
import { onBus, sleep, type Bus, type Driver } from "./driver";
import { useDesktop, type Watcher } from "./fixture";

// The shipped shell's permission table, seen from the pages of its windows.

const desktop = useDesktop({ windowManager: true });
let driver: Driver;
let bus: Bus;
let watcher: Watcher;

const CALL = "call-1-2";
const CHECKOUT = "checkout-1";

beforeAll(async () => {
  ({ driver, bus, watcher } = await desktop.startApp({ tray: true }));
  await driver.invoke("main", "test_open_window", { label: CALL });
  await driver.invoke("main", "test_open_window", { label: CHECKOUT });
  await driver.page(CALL);
  await driver.page(CHECKOUT);
}, 60000);

async function refusal(label: string, cmd: string, args: object = {}): Promise<unknown> {
  return driver.invoke(label, cmd, args).then(
    (v) => ({ answered: v }),
    (e: unknown) => e,
  );
}

async function clickCheckForUpdates() {
  await driver.waitFor(() => watcher.items.length > 0, "the tray to register");
  const item = watcher.items[0];
  const layout = await onBus(bus, "gdbus", ["call", "--session", "--dest", item, "--object-path", "/MenuBar",
    "--method", "com.canonical.dbusmenu.GetLayout", "0", "@i -1", "[]"]);
  const found = [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].find((m) => m[2] === "Check for updates");
  if (!found) throw new Error(`no update item in ${layout}`);
  await onBus(bus, "gdbus", ["call", "--session", "--dest", item, "--object-path", "/MenuBar",
    "--method", "com.canonical.dbusmenu.Event", found[1], "clicked", "<int32 0>", "0"]);
}

describe("framework operations by window", () => {
  it("answers the version to main and to call windows, and refuses the checkout window", async () => {
    expect(await driver.invoke("main", "plugin:app|version")).toBe("1.0.35");
    expect(await driver.invoke(CALL, "plugin:app|version")).toBe("1.0.35");
    expect(await refusal(CHECKOUT, "plugin:app|version")).toBe("Command plugin:app|version not allowed by ACL");
    expect(await refusal(CHECKOUT, "plugin:event|listen", { event: "desktop-check-update" })).toBe(
      "Command plugin:event|listen not allowed by ACL",
    );
  });

  it("lets only call windows start a window drag", async () => {
    expect(await refusal("main", "plugin:window|start_dragging")).toBe(
      "Command plugin:window|start_dragging not allowed by ACL",
    );
    expect(await driver.invoke(CALL, "plugin:window|start_dragging")).toBeNull();
  });

  it("refuses what the table does not hold, and tells granted from unknown", async () => {
    for (const op of ["plugin:process|exit", "plugin:window|hide", "plugin:window|set_size", "plugin:nothing|here"]) {
      expect(await refusal("main", op)).toBe(`Command ${op} not allowed by ACL`);
    }
    expect(await refusal("main", "no_such_command")).toBe("Command no_such_command not found");
    expect(await refusal("main", "plugin:webview|set_zoom", { value: "2" })).toBe(
      "invalid args `value` for command `plugin:webview|set_zoom`: expected number",
    );
    expect(await driver.invoke("main", "plugin:webview|set_zoom", { value: 1.2 })).toBeNull();
    expect(await driver.invoke("main", "plugin:window|set_badge_count", { count: 3 })).toBeNull();
    expect(await driver.invoke("main", "plugin:deep-link|get_current")).toBeNull();
    // Shell commands stay open to every private-origin page, checkout windows included.
    expect(await driver.invoke<{ label: string }>(CHECKOUT, "test_driver")).toMatchObject({ label: CHECKOUT });
  });
});

describe("events", () => {
  it("reach a page only while it has registered for them with the shell", async () => {
    const event = "desktop-check-update";
    for (const label of ["main", CALL, CHECKOUT]) await driver.call(label, "listen", { name: event });
    // The call page keeps its handler but takes its registration back.
    expect(await driver.invoke(CALL, "plugin:event|unlisten", { event })).toBeNull();
    // A round trip from each page, so their registrations have reached the shell.
    for (const label of ["main", CALL]) await driver.invoke(label, "plugin:app|name");

    driver.events.length = 0;
    await clickCheckForUpdates();
    await driver.waitFor(() => driver.events.length >= 1, "the event to main");
    // The shell sends an event to every window at once: one to a page that should not
    // get it would come with main's.
    await sleep(1000);
    expect(driver.events.map((e) => e.label)).toEqual(["main"]);

    expect(await driver.invoke(CALL, "plugin:event|listen", { event })).toBeNull();
    driver.events.length = 0;
    await clickCheckForUpdates();
    await driver.waitFor(() => driver.events.length >= 2, "the event to main and the call window");
    // Both came; a third (the checkout window's, or a second to either) would come with them.
    await sleep(1000);
    expect(driver.events.map((e) => e.label).sort()).toEqual([CALL, "main"]);
    expect(driver.events.every((e) => e.event === event && e.payload === null)).toBe(true);
  });
});

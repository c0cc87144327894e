import { execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { onBus, removeHome, sleep, type Bus, type Driver } from "./driver";
import { useDesktop, type Watcher } from "./fixture";

const LINK = "vorpin://open/p/ab12cd34/tasks";
const MEETING = "0f8fad5b-d9cb-469f-a165-70867728950e";
const ACCOUNT = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const TOOLTIP = "Vorpin \u2014 running in the background";

const desktop = useDesktop({ windowManager: true });

interface WindowInfo {
  title: string;
  visible: boolean;
  width: number;
  height: number;
}

async function windowInfo(driver: Driver, label = "main") {
  return driver.invoke<WindowInfo | null>("main", "test_window", { label });
}

// The window manager's answer arrives a moment after the request.
async function mainVisible(driver: Driver, visible: boolean) {
  await until(`the main window to be ${visible ? "shown" : "hidden"}`, async () => (await windowInfo(driver))?.visible === visible);
}

async function trayItem(watcher: Watcher, driver: Driver) {
  await driver.waitFor(() => watcher.items.length > 0, "the tray to register");
  return watcher.items[0];
}

async function clickTray(bus: Bus, item: string, label: string) {
  const layout = await onBus(bus, "gdbus", ["call", "--session", "--dest", item, "--object-path", "/MenuBar",
    "--method", "com.canonical.dbusmenu.GetLayout", "0", "@i -1", "[]"]);
  const ids = [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)];
  const found = ids.find((m) => m[2] === label);
  if (!found) throw new Error(`no menu item ${label} in ${layout}`);
  await onBus(bus, "gdbus", ["call", "--session", "--dest", item, "--object-path", "/MenuBar",
    "--method", "com.canonical.dbusmenu.Event", found[1], "clicked", "<int32 0>", "0"]);
}

describe("the main window and the tray", () => {
  it("opens titled Vorpin at 1280 x 840 and keeps its minimum size", async () => {
    const { driver } = await desktop.startApp({ tray: true });
    const info = await windowInfo(driver);
    expect(info).toMatchObject({ title: "Vorpin", visible: true, width: 1280, height: 840 });
    await desktop.onDisplay("xdotool", ["search", "--name", "^Vorpin$", "windowsize", "500", "400"]);
    const after = await until("the window manager's answer to the resize", async () => {
      const now = (await windowInfo(driver))!;
      return (now.width !== 1280 || now.height !== 840) && now;
    });
    expect(after.width).toBeGreaterThanOrEqual(800);
    expect(after.height).toBeGreaterThanOrEqual(600);
  });

  it("hides on close and comes back from the tray without a reload", async () => {
    const { driver, bus, watcher, shell } = await desktop.startApp({ tray: true });
    const item = await trayItem(watcher, driver);

    const tooltip = await onBus(bus, "gdbus", ["call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem",
      "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip"]);
    expect(tooltip).toContain(`'${TOOLTIP}'`);
    const layout = await onBus(bus, "gdbus", ["call", "--session", "--dest", item, "--object-path", "/MenuBar",
      "--method", "com.canonical.dbusmenu.GetLayout", "0", "@i -1", "['label']"]);
    expect([...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1])).toEqual(["Open Vorpin", "Check for updates", "Quit Vorpin"]);

    await desktop.onDisplay("wmctrl", ["-c", "Vorpin"]);
    await mainVisible(driver, false);
    expect(shell.process.exitCode).toBeNull();

    await clickTray(bus, item, "Open Vorpin");
    await mainVisible(driver, true);
    expect(driver.hellos.filter((h) => h.label === "main").map((h) => h.loads)).toEqual([1]);
  });

  it("sends one check-for-updates event per window and quits with a second window open", async () => {
    const { driver, bus, watcher, shell } = await desktop.startApp({ tray: true });
    // A call window: only windows the permission table knows may listen to events.
    await driver.invoke("main", "test_open_window", { label: "call-1-2" });
    await driver.page("call-1-2");
    await driver.call("main", "listen", { name: "desktop-check-update" });
    await driver.call("call-1-2", "listen", { name: "desktop-check-update" });
    const item = await trayItem(watcher, driver);

    await clickTray(bus, item, "Check for updates");
    await driver.waitFor(() => driver.events.length >= 2, "the update events");
    // One per window came; a second to either would come with them.
    await sleep(1000);
    expect(driver.events.map((e) => e.label).sort()).toEqual(["call-1-2", "main"]);
    expect(driver.events.every((e) => e.payload === null)).toBe(true);

    await clickTray(bus, item, "Quit Vorpin");
    expect(await shell.exited).toBe(0);
  });

  it("without a tray host, closing the main window ends the process with 0", async () => {
    const { shell } = await desktop.startApp();
    await desktop.onDisplay("wmctrl", ["-c", "Vorpin"]);
    expect(await shell.exited).toBe(0);
  });

  it("the main window and a call window carry the manifest's icon", async () => {
    const { driver } = await desktop.startApp();
    await driver.invoke("main", "open_call_window", { project: "ab12cd34", meeting: MEETING, account: ACCOUNT, mic: false, cam: false });
    await driver.page(`call-${ACCOUNT}-${MEETING}`);

    // _NET_WM_ICON: width, height, then one ARGB cardinal per pixel.
    const rgba = await driver.invoke<number[]>("main", "test_window_icon");
    const expected = [32, 32];
    for (let i = 0; i < rgba.length; i += 4) expected.push(((rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]) >>> 0);
    expect(expected).toHaveLength(2 + 32 * 32);
    for (const title of ["^Vorpin$", "^Vorpin call$"]) {
      const ids = (await desktop.onDisplay("xdotool", ["search", "--name", title])).trim().split("\n");
      expect(ids, title).toHaveLength(1);
      const prop = await desktop.onDisplay("xprop", ["-id", ids[0], "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"]);
      expect(prop.slice(prop.indexOf("=") + 1).split(",").map(Number), title).toEqual(expected);
    }
  });

  it("an unwritable applications folder gives one line, and the window and tray still appear", async () => {
    const home = mkdtempSync(join(tmpdir(), "vorpin-home-"));
    desktop.defer(() => removeHome(home));
    mkdirSync(join(home, "data"), { recursive: true });
    writeFileSync(join(home, "data", "applications"), "not a folder");
    const { driver, watcher, shell } = await desktop.startApp({ tray: true, home });
    await trayItem(watcher, driver);
    const lines = await until("the line about the links", async () => {
      const found = shell.output().split("\n").filter((l) => l.includes("Could not register Vorpin sign-in links: "));
      return found.length > 0 && found;
    });
    expect(lines).toHaveLength(1);
    expect(lines[0].startsWith("Could not register Vorpin sign-in links: ")).toBe(true);
  });
});

describe("single instance and links", () => {
  it("a second launch with a link hands it over, exits 0 and opens no window", async () => {
    const { driver, bus, shell: first } = await desktop.startApp({ tray: true });
    await driver.call("main", "listen", { name: "deep-link://new-url" });
    await desktop.onDisplay("wmctrl", ["-c", "Vorpin"]);
    await mainVisible(driver, false);

    const second = desktop.launchApp(driver, { bus, home: first.home, args: [LINK] });
    expect(await second.exited).toBe(0);
    await driver.waitFor(() => driver.events.length >= 1, "the link event");
    expect(driver.events).toEqual([{ event: "deep-link://new-url", payload: [LINK], label: "main" }]);
    await mainVisible(driver, true);
    // The second launch never loaded a page of its own.
    expect(driver.hellos).toHaveLength(1);
  });

  it("xdg-open of a link reaches the running shell through the entry it registered", async () => {
    const { driver, bus, shell: first } = await desktop.startApp({ tray: true });
    await driver.call("main", "listen", { name: "deep-link://new-url" });
    expect(existsSync(join(first.home, "data", "applications", "io.vorpin.desktop.desktop"))).toBe(true);

    // The generic desktop path, which browsers and mail programs take: no desktop
    // environment is named, so xdg-open reads the entry's Exec line itself.
    const env: Record<string, string | undefined> = {
      ...process.env,
      DISPLAY: desktop.display.name,
      HOME: first.home,
      XDG_DATA_HOME: join(first.home, "data"),
      XDG_CONFIG_HOME: join(first.home, "config"),
      XDG_RUNTIME_DIR: first.home,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      NO_AT_BRIDGE: "1",
      // Should the entry fail, xdg-open would try browsers next; none of them may start.
      BROWSER: "/bin/false",
    };
    for (const name of ["XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"])
      delete env[name];
    const opened = await new Promise<{ code: number; stderr: string }>((resolve) =>
      execFile("xdg-open", [LINK], { env, timeout: 20000 }, (err, _out, stderr) =>
        resolve({ code: err ? Number((err as { code?: number }).code ?? 1) : 0, stderr }),
      ),
    );
    expect(opened).toEqual({ code: 0, stderr: "" });
    await driver.waitFor(() => driver.events.length >= 1, "the link event");
    expect(driver.events).toEqual([{ event: "deep-link://new-url", payload: [LINK], label: "main" }]);
  });

  it("the start link is the current one until a restart, which starts without it", async () => {
    const { driver } = await desktop.startApp({ tray: true, args: [LINK] });
    expect(await driver.invoke("main", "plugin:deep-link|get_current")).toEqual([LINK]);
    // Read again, it is still the start link; nothing else made it change.
    expect(await driver.invoke("main", "plugin:deep-link|get_current")).toEqual([LINK]);
    await driver.call("main", "fire_and_forget", { cmd: "plugin:process|restart", args: {} });
    await driver.waitFor(() => driver.hellos.length >= 2, "the restarted shell's page");
    expect(await driver.invoke("main", "plugin:deep-link|get_current")).toBeNull();
  });

  it("ExecuteCallback called with gdbus does the same", async () => {
    const { driver, bus } = await desktop.startApp({ tray: true });
    await driver.call("main", "listen", { name: "deep-link://new-url" });
    await onBus(bus, "gdbus", ["call", "--session", "--dest", "io.vorpin.desktop.SingleInstance", "--object-path",
      "/io/vorpin/desktop/SingleInstance", "--method", "org.SingleInstance.DBus.ExecuteCallback", `['/usr/bin/vorpin', '${LINK}']`, "/tmp"]);
    await driver.waitFor(() => driver.events.length >= 1, "the link event");
    expect(driver.events[0].payload).toEqual([LINK]);
  });

  it("without a session bus two launches both start", async () => {
    const driver = await desktop.driver();
    desktop.launchApp(driver);
    desktop.launchApp(driver);
    await driver.waitFor(() => driver.hellos.length >= 2, "both instances' pages");
    expect(driver.hellos).toHaveLength(2);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { playSound } from "../sound/index.js";
import { type FakeShell, installFakeShell } from "./fakeShell.js";
import { setForegroundPopups } from "./popups.js";
import { alertsEnabled, disableAlerts, enableAlerts, pushServerKey } from "./push.js";
import { showDesktopAlert } from "./showDesktopAlert.js";

vi.mock("../bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/ipc.js")>()),
  isShell: () => true,
}));
vi.mock("../sound/index.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../sound/index.js")>()),
  playSound: vi.fn(),
}));

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  localStorage.clear();
  localStorage.setItem("vorpin.desktopAlerts", "on");
  shell.handle("store_managed_updates", () => false);
  shell.handle("plugin:notification|is_permission_granted", () => true);
  vi.mocked(playSound).mockClear();
});
afterEach(() => vi.restoreAllMocks());

const notified = () => shell.argsOf("plugin:notification|notify") as Record<string, unknown>[];

describe("showDesktopAlert in the shell", () => {
  it("notifies with a 240-character body, the path and the system sound, with rising ids", async () => {
    const body = "b".repeat(239) + "éxyz";
    await showDesktopAlert("Ada", body, "/p/ab12/chat", { accountId: "acc1", sound: true });
    await showDesktopAlert("Bo", "hi", undefined, { accountId: "acc1" });
    const [first, second] = notified();
    expect(first).toEqual({
      id: expect.any(Number),
      title: "Ada",
      body: "b".repeat(239) + "é",
      extra: { path: "/p/ab12/chat" },
      sound: "message-new-instant",
    });
    expect(second).toEqual({ id: (first!.id as number) + 1, title: "Bo", body: "hi" });
    expect(playSound).toHaveBeenCalledTimes(1);
    expect(playSound).toHaveBeenCalledWith("message");
  });

  it.each<[string, () => void]>([
    ["alerts switched off here", () => localStorage.setItem("vorpin.desktopAlerts", "off")],
    ["alerts never switched on", () => localStorage.removeItem("vorpin.desktopAlerts")],
    ["the system refuses", () => shell.handle("plugin:notification|is_permission_granted", () => false)],
    [
      "the grant cannot be read",
      () =>
        shell.handle("plugin:notification|is_permission_granted", () => {
          throw "Command not allowed";
        }),
    ],
  ])("shows nothing when %s", async (_, setup) => {
    setup();
    await showDesktopAlert("Ada", "hi", "/", { accountId: "acc1" });
    expect(notified()).toEqual([]);
  });

  it("stays silent in front when pop-ups are off, and plays no muted sound", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    setForegroundPopups("acc1", false);
    await showDesktopAlert("Ada", "hi", "/", { accountId: "acc1", sound: true });
    expect(notified()).toEqual([]);
    expect(playSound).not.toHaveBeenCalled();

    setForegroundPopups("acc1", true);
    localStorage.setItem("vorpin.sounds.v1.acc1", JSON.stringify({ message: { tone: "knock", volume: 0 } }));
    await showDesktopAlert("Ada", "hi", "/", { accountId: "acc1", sound: true });
    expect(notified()).toHaveLength(1);
    expect(notified()[0]).not.toHaveProperty("sound");
    expect(playSound).not.toHaveBeenCalled();
  });

  it("hands alerts to the store when it manages updates, and swallows its refusal", async () => {
    shell.handle("store_managed_updates", () => true);
    shell.handle("store_notification", () => {
      throw "Store notifications are available only in the Windows Store edition";
    });
    await expect(showDesktopAlert("Ada", "x".repeat(300), undefined, { accountId: "a" })).resolves.toBeUndefined();
    expect(shell.argsOf("store_notification")).toEqual([{ title: "Ada", body: "x".repeat(240), path: null, sound: false }]);
    expect(notified()).toEqual([]);
  });
});

describe("alerts settings in the shell", () => {
  it("enables after asking the system, and stores the switch only when granted", async () => {
    localStorage.removeItem("vorpin.desktopAlerts");
    shell.handle("plugin:notification|is_permission_granted", () => false);
    shell.handle("plugin:notification|request_permission", () => "denied");
    expect(await enableAlerts()).toBe("denied");
    expect(localStorage.getItem("vorpin.desktopAlerts")).toBeNull();
    shell.handle("plugin:notification|request_permission", () => "granted");
    expect(await enableAlerts()).toBe("on");
    expect(localStorage.getItem("vorpin.desktopAlerts")).toBe("on");
    shell.handle("plugin:notification|is_permission_granted", () => true);
    expect(await alertsEnabled()).toBe(true);
    await disableAlerts();
    expect(localStorage.getItem("vorpin.desktopAlerts")).toBe("off");
    expect(await alertsEnabled()).toBe(false);
    expect(await pushServerKey()).toBe("native");
    expect(shell.names()).not.toContain("mac_notification_permission");
  });
});

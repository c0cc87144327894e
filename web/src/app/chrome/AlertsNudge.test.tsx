import { cleanup, configure, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock, type ManualClock } from "../api/testSupport.js";
import { ToastProvider } from "../ui/index.js";
import { AlertsNudge, NUDGE_QUIET_MS, NUDGE_TEXT, whichNudge } from "./AlertsNudge.js";

const push = vi.hoisted(() => ({
  supported: true,
  homeScreen: false,
  enabled: false,
  key: "key" as string | null,
  enable: null as unknown as () => Promise<string>,
}));
vi.mock("../desktop/index.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../desktop/index.js")>()),
  alertsSupported: () => push.supported,
  needsHomeScreenForAlerts: () => push.homeScreen,
  alertsEnabled: async () => push.enabled,
  pushServerKey: async () => push.key,
  enableAlerts: () => push.enable(),
}));

configure({ asyncUtilTimeout: 10_000 });

let clock: ManualClock & { restore(): void };

beforeEach(() => {
  localStorage.clear();
  clock = installManualClock();
  Object.assign(push, { supported: true, homeScreen: false, enabled: false, key: "key", enable: async () => "on" });
  vi.stubGlobal("Notification", { permission: "default" });
});
afterEach(() => {
  cleanup();
  clock.restore();
});

function nudge() {
  render(
    <ToastProvider>
      <AlertsNudge />
    </ToastProvider>,
  );
}

describe("AlertsNudge", { timeout: 30_000 }, () => {
  it("stays away for 14 days after Not now, then comes back", async () => {
    nudge();
    fireEvent.click(await screen.findByRole("button", { name: "Not now" }));
    expect(screen.queryByText(NUDGE_TEXT.offer)).toBeNull();
    expect(Number(localStorage.getItem("vorpin.alertsNudge"))).toBe(clock.now());
    cleanup();

    clock.advance(NUDGE_QUIET_MS - 1);
    expect(await whichNudge()).toBeNull();
    clock.advance(1);
    expect(await whichNudge()).toBe("offer");
    nudge();
    expect(await screen.findByText(NUDGE_TEXT.offer)).toBeTruthy();
  });

  it.each<[string, Partial<typeof push>, string | null]>([
    ["alerts off", {}, "offer"],
    ["alerts already on", { enabled: true }, null],
    ["no push key", { key: null }, null],
    ["unsupported, on a phone that needs the Home Screen", { supported: false, homeScreen: true }, "homeScreen"],
    ["unsupported elsewhere", { supported: false }, null],
  ])("with %s offers %j", async (_, setup, kind) => {
    Object.assign(push, setup);
    expect(await whichNudge()).toBe(kind);
  });

  it("tells a phone how to get alerts from the Home Screen", async () => {
    Object.assign(push, { supported: false, homeScreen: true });
    nudge();
    expect(await screen.findByText(NUDGE_TEXT.homeScreen)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Turn on" })).toBeNull();
  });

  it("says alerts are blocked when the browser denies them", async () => {
    vi.stubGlobal("Notification", { permission: "denied" });
    nudge();
    expect(await screen.findByText(NUDGE_TEXT.blocked)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Turn on" })).toBeNull();
  });

  it.each<[string, () => Promise<string>, string, boolean]>([
    ["on", async () => "on", NUDGE_TEXT.on, false],
    ["off", async () => "off", NUDGE_TEXT.off, true],
    [
      "a failure",
      async () => {
        throw new Error("no");
      },
      NUDGE_TEXT.failed,
      true,
    ],
  ])("turning on with the answer %s toasts what happened", async (_, enable, toast, stays) => {
    push.enable = enable;
    nudge();
    fireEvent.click(await screen.findByRole("button", { name: "Turn on" }));
    expect(await screen.findByText(toast)).toBeTruthy();
    expect(screen.queryByText(NUDGE_TEXT.offer) !== null).toBe(stays);
  });

  it("shows the blocked text when the browser refuses on request", async () => {
    push.enable = async () => "denied";
    nudge();
    fireEvent.click(await screen.findByRole("button", { name: "Turn on" }));
    expect(await screen.findByText(NUDGE_TEXT.blocked)).toBeTruthy();
  });
});

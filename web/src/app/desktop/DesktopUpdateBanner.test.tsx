import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DesktopUpdateBanner } from "./DesktopUpdateBanner.js";
import { type FakeShell, installFakeShell } from "./fakeShell.js";
import { updateFailureDetail } from "./updateText.js";

vi.mock("../bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/ipc.js")>()),
  isShell: () => true,
}));

// Written out so that a changed schedule fails here.
const FIRST_CHECK_MS = 15_000;
const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;
const UPDATE = { version: "2.0.0", notes: "", pub_date: "2030-01-01T00:00:00Z" };
const READY = "Vorpin 2.0.0 is ready. Save your work and finish calls before restarting.";
const INSTALLED = "The update was installed. Quit Vorpin and open it again to finish.";
const INSTALL_FAILED =
  "The update could not be installed. Your current version is still available. Details were saved to the Vorpin log.";

let shell: FakeShell;
beforeEach(() => {
  // Only the clock is fake; the fetch stub's own work runs on real tasks.
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  shell = installFakeShell();
  shell.handle("store_managed_updates", () => false);
  shell.handle("plugin:app|version", () => "1.0.35");
  shell.handle("plugin:updater|check", () => null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete (globalThis.__VORPIN__ as { label?: string }).label;
});

const realTurn = () => new Promise((resolve) => setImmediate(resolve));

async function until(check: () => void): Promise<void> {
  for (let i = 0; i < 500; i++) {
    try {
      check();
      return;
    } catch {
      await act(realTurn);
    }
  }
  check();
}

async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  for (let i = 0; i < 20; i++) await act(realTurn);
}

const checks = () => shell.argsOf("plugin:updater|check").length;
const banner = () => screen.queryByRole("status")?.querySelector(".desktop-banner-text")?.textContent ?? null;

async function mountWithOffer() {
  shell.handle("plugin:updater|check", () => UPDATE);
  render(<DesktopUpdateBanner />);
  await advance(FIRST_CHECK_MS);
  await until(() => expect(banner()).toBe(READY));
}

describe("DesktopUpdateBanner schedule", () => {
  it("checks 15 seconds after mount and then every 6 hours, quietly when nothing is found", async () => {
    render(<DesktopUpdateBanner />);
    await advance(FIRST_CHECK_MS - 1);
    expect(checks()).toBe(0);
    await advance(1);
    await until(() => expect(checks()).toBe(1));
    await advance(CHECK_EVERY_MS - 1);
    expect(checks()).toBe(1);
    await advance(1);
    await until(() => expect(checks()).toBe(2));
    expect(banner()).toBeNull();
  });

  it("runs one check at a time", async () => {
    let finish: (value: null) => void = () => {};
    shell.handle("plugin:updater|check", () => new Promise((resolve) => (finish = resolve)));
    render(<DesktopUpdateBanner />);
    await until(() => expect(shell.names()).toContain("plugin:event|listen"));
    shell.emit("desktop-check-update", null);
    await until(() => expect(checks()).toBe(1));
    shell.emit("desktop-check-update", null);
    await advance(FIRST_CHECK_MS);
    expect(checks()).toBe(1);
    await act(async () => finish(null));
    await until(() => expect(banner()).toBe("No newer desktop installer is available on this channel. Installed version: 1.0.35."));
  });

  it("never checks outside the main window", async () => {
    (globalThis.__VORPIN__ as { label?: string }).label = "call-a-m";
    const { container } = render(<DesktopUpdateBanner />);
    await advance(FIRST_CHECK_MS + CHECK_EVERY_MS);
    shell.emit("desktop-check-update", null);
    await advance(0);
    expect(shell.calls).toEqual([]);
    expect(container.innerHTML).toBe("");
  });
});

describe("DesktopUpdateBanner manual checks", () => {
  it.each<[string, (shell: FakeShell) => void, string]>([
    ["nothing newer", () => {}, "No newer desktop installer is available on this channel. Installed version: 1.0.35."],
    [
      "nothing newer, version unreadable",
      (s) =>
        s.handle("plugin:app|version", () => {
          throw "no version";
        }),
      "No newer desktop installer is available on this channel.",
    ],
    [
      "the check fails",
      (s) =>
        s.handle("plugin:updater|check", () => {
          throw "network down";
        }),
      "Updates could not be checked. Try again later.",
    ],
    [
      "a store manages updates",
      (s) => s.handle("store_managed_updates", () => true),
      "Updates for this edition of Vorpin are managed by Microsoft Store. Open Store → Library to check for updates.",
    ],
    ["an update is found", (s) => s.handle("plugin:updater|check", () => UPDATE), READY],
  ])("%s", async (_, setup, text) => {
    setup(shell);
    render(<DesktopUpdateBanner />);
    await until(() => expect(shell.names()).toContain("plugin:event|listen"));
    shell.emit("desktop-check-update", null);
    await until(() => expect(banner()).toBe(text));
    if (text.includes("Microsoft Store")) expect(checks()).toBe(0);
  });
});

describe("DesktopUpdateBanner install", () => {
  it("reports a failed install with the download address masked", async () => {
    shell.handle("plugin:updater|download_and_install", () => {
      throw "download of https://dl.example.test/v2.tar.gz failed: status 404";
    });
    await mountWithOffer();
    fireEvent.click(screen.getByRole("button", { name: "Update and restart" }));
    expect(banner()).toBe("Downloading and verifying the update…");
    expect(screen.queryByRole("button", { name: "Dismiss" })).toBeNull();
    await until(() => expect(banner()).toBe(INSTALL_FAILED));
    expect(shell.argsOf("report_update_failure")).toEqual([
      { phase: "install", detail: "download of [download URL] failed: status 404" },
    ]);
    expect(shell.names()).not.toContain("plugin:process|restart");
  });

  it("reports a failed restart, drops the update and then answers checks with the quit advice", async () => {
    shell.handle("plugin:process|restart", () => {
      throw "The application could not be restarted.";
    });
    shell.handle("report_update_failure", () => {
      throw "log unavailable";
    });
    await mountWithOffer();
    fireEvent.click(screen.getByRole("button", { name: "Update and restart" }));
    await until(() => expect(banner()).toBe(INSTALLED));
    expect(shell.argsOf("report_update_failure")).toEqual([
      { phase: "restart", detail: "The application could not be restarted." },
    ]);
    expect(screen.queryByRole("button", { name: "Update and restart" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(banner()).toBeNull();
    const before = checks();
    shell.emit("desktop-check-update", null);
    await until(() => expect(banner()).toBe(INSTALLED));
    await advance(CHECK_EVERY_MS);
    expect(checks()).toBe(before);
  });

  it("dismissing clears the offer", async () => {
    await mountWithOffer();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(shell.names()).not.toContain("plugin:updater|download_and_install");
  });
});

describe("updateFailureDetail", () => {
  it.each([
    ["plain", "plain"],
    ["get http://a.test/x?y=1 and HTTPS://b.test/z\tthen", "get [download URL] and [download URL]\tthen"],
    ["https://", "[download URL]"],
    ["ftp://a.test/x", "ftp://a.test/x"],
  ])("%j becomes %j", (error, detail) => {
    expect(updateFailureDetail(error)).toBe(detail);
  });

  it("takes an Error's message and keeps at most 1,200 characters", () => {
    expect(updateFailureDetail(new Error("boom"))).toBe("boom");
    const long = "é".repeat(5000) + " https://dl.example.test/a";
    expect(updateFailureDetail(long)).toBe("é".repeat(1200));
    const masked = updateFailureDetail("x".repeat(1190) + " https://dl.example.test/" + "y".repeat(3000));
    expect(masked).toBe("x".repeat(1190) + " [download");
  });
});

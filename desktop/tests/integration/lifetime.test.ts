import { existsSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { asanShellBinary, type Driver, type Shell } from "./driver";
import { useDesktop } from "./fixture";

// Run against the sanitizer build, where a use of a freed window or request aborts.
const desktop = useDesktop();
let driver: Driver;
let shell: Shell;

beforeAll(async () => {
  expect(existsSync(asanShellBinary), asanShellBinary).toBe(true);
  ({ driver, shell } = await desktop.startShell({ binary: asanShellBinary }));
});

describe("window lifetime", () => {
  it("closing a window while its command runs is clean", async () => {
    await driver.invoke("main", "open_window", { label: "second" });
    await driver.page("second");
    await driver.call("second", "fire_and_forget", { cmd: "slow", args: { ms: 1500 } });
    // Closed once the command runs: a request still on its way would go with the window.
    await until("the slow command to start", async () => (await driver.invoke<number>("main", "slow_started")) === 1, 30_000);
    await driver.invoke("main", "close_window", { label: "second" });
    expect(await driver.invoke("main", "window_info", { label: "second" })).toBeNull();
    // The command has finished and answered into the destroyed view.
    await until("the slow command's answer", async () => (await driver.invoke<number>("main", "slow_answered")) === 1, 60_000);
    expect(await driver.invoke("main", "fail", { message: "still here" }).catch((e) => e)).toBe("still here");
    // The process may end before the answer reaches the page, so nobody waits for it.
    await driver.call("main", "fire_and_forget", { cmd: "quit", args: { code: 0 } });
    expect(await shell.exited).toBe(0);
    expect(shell.output()).not.toMatch(/AddressSanitizer|runtime error|LeakSanitizer/);
  });
});

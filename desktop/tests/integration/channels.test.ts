import { beforeAll, describe, expect, it } from "vitest";
import type { Driver } from "./driver";
import { useDesktop } from "./fixture";

const desktop = useDesktop();
let driver: Driver;

beforeAll(async () => {
  ({ driver } = await desktop.startShell());
});

describe("channels", () => {
  it("deliver 100 messages of 1 byte to 2 MiB in order, and fail to send once the page is gone", async () => {
    const r = await driver.call<{ received: number; inOrder: boolean; sizes: number[] }>("main", "channel_test", { count: 100 });
    expect(r.sizes[0]).toBe(1);
    expect(r.sizes[99]).toBe(2 * 1024 * 1024);
    expect(r.received).toBe(100);
    expect(r.inOrder).toBe(true);

    // The channel still belongs to this page load.
    expect(await driver.invoke("main", "send_held")).toBe(true);
    await driver.call("main", "reload");
    await driver.page("main", 2);
    expect(await driver.invoke("main", "send_held")).toBe(false);
  });
});

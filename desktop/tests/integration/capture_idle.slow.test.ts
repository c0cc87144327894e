// A page that never acknowledges a frame: the shell's full wait, so in a file of its own.
import { beforeAll, expect, it } from "vitest";
import { sleep, type Driver } from "./driver";
import { useDesktop } from "./fixture";

const desktop = useDesktop();
let driver: Driver;

beforeAll(async () => {
  ({ driver } = await desktop.startApp({ bus: false }));
  await driver.call("main", "listen", { name: "screen-capture-ended" });
});

it("sends one frame, then ends a little over 20 seconds later", { timeout: 60_000 }, async () => {
  const sources = await driver.invoke<Array<{ kind: string; id: number }>>("main", "capture_sources");
  const screen = sources.find((s) => s.kind === "screen")!;
  const startedAt = Date.now();
  const id = await driver.call<string>("main", "capture_start", { tag: "s", kind: "screen", sourceId: screen.id, ack: false });
  await driver.waitFor(
    () => driver.events.some((e) => e.event === "screen-capture-ended" && e.payload === id),
    "the end event",
    40_000,
  );
  const waited = Date.now() - startedAt;
  expect(waited).toBeGreaterThan(20_000);
  expect(waited).toBeLessThan(23_000);
  // The session has ended: a frame sent after its only one would have reached the page by now.
  await sleep(200);
  const stats = await driver.call<{ frames: number }>("main", "capture_stats", { tag: "s" });
  expect(stats.frames).toBe(1);
});

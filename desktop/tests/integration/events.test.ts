import { beforeAll, describe, expect, it } from "vitest";
import type { Driver } from "./driver";
import { useDesktop } from "./fixture";

// A page of another origin that would report any event reaching it.
const remotePage = `<!doctype html><script>
const s = new WebSocket("ws://" + location.host);
s.onopen = () => s.send(JSON.stringify({ hello: "remote", loads: 1, href: location.href }));
window.__VORPIN__ = { dispatch(name, payload) { s.send(JSON.stringify({ event: name, payload, label: "remote" })); } };
</script>`;

const desktop = useDesktop();
let driver: Driver;

beforeAll(async () => {
  ({ driver } = await desktop.startShell({ pages: { "/remote.html": remotePage } }));
  await driver.invoke("main", "open_window", { label: "second" });
  await driver.page("second");
  await driver.invoke("main", "open_window", { label: "remote", url: `http://127.0.0.1:${driver.port}/remote.html` });
  // The foreign page is up and would report anything dispatched to it.
  await driver.page("remote");
});

// After the expected events are in: an event dispatched to a window it should not reach
// (the foreign page, or a second copy) would come with them.
const settle = () => new Promise((r) => setTimeout(r, 1000));

describe("events", () => {
  it("reach one window by label, or every private-origin window", async () => {
    await driver.call("main", "listen", { name: "ping" });
    await driver.call("second", "listen", { name: "ping" });

    await driver.invoke("main", "emit", { target: "main", name: "ping", payload: { n: 1, text: "</script>\"'" } });
    await driver.waitFor(() => driver.events.length >= 1, "the event to main");
    await settle();
    expect(driver.events).toEqual([{ event: "ping", payload: { n: 1, text: "</script>\"'" }, label: "main" }]);

    driver.events.length = 0;
    await driver.invoke("main", "emit", { target: "*", name: "ping", payload: ["vorpin://open/p/ab12cd34/tasks"] });
    await driver.waitFor(() => driver.events.length >= 2, "the event to all");
    await settle();
    expect(driver.events.map((e) => e.label).sort()).toEqual(["main", "second"]);
    expect(driver.events.every((e) => JSON.stringify(e.payload) === '["vorpin://open/p/ab12cd34/tasks"]')).toBe(true);
  });
});

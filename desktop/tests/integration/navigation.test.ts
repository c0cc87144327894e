import { mkdirSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { sleep, type Driver, type Shell } from "./driver";
import { useDesktop } from "./fixture";
import type { Recorder } from "./recorder";

const desktop = useDesktop();
let driver: Driver;
let recorder: Recorder;
let start: { href: string; loads: number };
// Counts the connections made to it and closes them: where an https load would go.
let tls: { server: Server; port: number; connections: number };
// A loopback port nothing listens on.
let closedPort: number;

async function listening(server: Server): Promise<number> {
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  return (server.address() as { port: number }).port;
}

beforeAll(async () => {
  const server = createServer((socket) => {
    tls.connections++;
    socket.destroy();
  });
  tls = { server, port: await listening(server), connections: 0 };
  desktop.defer(() => server.close());
  const spare = createServer();
  closedPort = await listening(spare);
  await new Promise((r) => spare.close(r));
  ({ driver, recorder } = await desktop.startApp({ recorder: true }));
  start = await where();
});

const where = () => driver.call<{ href: string; loads: number }>("main", "where");


// The main window still shows the page it started with, never reloaded. The tests look
// a moment after the shell decided (the opener it started, the frame's connection, the
// call's answer): a page it wrongly let go would be gone or reloading by then.
async function expectSamePage() {
  expect(await where()).toEqual(start);
  expect(driver.hellos.filter((h) => h.label === "main")).toHaveLength(1);
}

describe("the main window's navigation filter", () => {
  it("a clicked https or mailto link opens on the desktop and the window keeps its page", async () => {
    let seen = recorder.opened().length;
    await driver.call("main", "click_link", { url: "https://example.com/docs?q=1" });
    expect(await recorder.openedAfter(seen)).toEqual(["web https://example.com/docs?q=1"]);

    seen = recorder.opened().length;
    await driver.call("main", "click_link", { url: "mailto:team@example.com" });
    expect(await recorder.openedAfter(seen)).toEqual(["mail mailto:team@example.com"]);
    await sleep(500);
    await expectSamePage();
  });

  it("tel:, ftp:, data: and about:blank go nowhere", async () => {
    const seen = recorder.opened().length;
    for (const url of ["tel:+15551234", "ftp://example.com/file", "data:text/html,<p>away</p>", "about:blank"]) {
      await driver.call("main", "navigate", { url });
      await sleep(700);
      await expectSamePage();
    }
    expect(recorder.opened().slice(seen)).toEqual([]);
  });

  it("an https frame loads inside the page and starts no browser", async () => {
    const seen = recorder.opened().length;
    await driver.call("main", "add_frame", { url: `https://127.0.0.1:${tls.port}/frame` });
    await driver.waitFor(() => tls.connections > 0, "the frame's connection");
    await sleep(1500);
    expect(recorder.opened().slice(seen)).toEqual([]);
    await expectSamePage();
  });

  it("a script moving the page to a web address opens it on the desktop before any request, and the page and its bridge stay", async () => {
    const connections = tls.connections;
    for (const url of [
      `https://127.0.0.1:${closedPort}/away?x=1`,
      `https://127.0.0.1:${tls.port}/top`,
      `http://127.0.0.1:${driver.port}/top`,
      "https://unreachable.invalid/",
    ]) {
      const seen = recorder.opened().length;
      await driver.call("main", "navigate", { url });
      expect(await recorder.openedAfter(seen), url).toEqual([`web ${url}`]);
      await sleep(700);
      await expectSamePage();
      expect(await driver.invoke("main", "test_driver"), url).toMatchObject({ label: "main" });
    }
    expect(tls.connections).toBe(connections);
    expect(driver.requests).not.toContain("/top");
  });

  it("window.open of an https address opens the browser and no window", async () => {
    const seen = recorder.opened().length;
    expect(await driver.call("main", "open_window", { url: "https://example.com/x" })).toEqual({ opened: false });
    expect(await recorder.openedAfter(seen)).toEqual(["web https://example.com/x"]);
    await sleep(500);
    expect(new Set(driver.hellos.map((h) => h.label))).toEqual(new Set(["main"]));
    await expectSamePage();
  });

  it("moving to another route of the app stays in the window and opens nothing", async () => {
    const seen = recorder.opened().length;
    await driver.call("main", "navigate", { url: "/index.html?route=signin" });
    await driver.page("main", 2);
    expect((await where()).href).toBe("vorpin-app://localhost/index.html?route=signin");
    await sleep(500);
    expect(recorder.opened().slice(seen)).toEqual([]);
  });

  it("a call window keeps its page the same way", async () => {
    const meeting = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const account = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    const label = `call-${account}-${meeting}`;
    await driver.invoke("main", "open_call_window", { project: "ab12cd34", meeting, account, mic: false, cam: false });
    await driver.page(label);
    const before = await driver.call<{ href: string; loads: number }>(label, "where");
    const url = `https://127.0.0.1:${tls.port}/from-call`;
    const connections = tls.connections;
    const seen = recorder.opened().length;
    await driver.call(label, "navigate", { url });
    expect(await recorder.openedAfter(seen)).toEqual([`web ${url}`]);
    await sleep(700);
    expect(await driver.call(label, "where")).toEqual(before);
    expect(tls.connections).toBe(connections);
  });
});

// The fallback when WebKit's rule cannot be made: the request goes out, but the window
// still keeps its page, whether the address answers or fails.
describe("without the rule that stops outside loads", () => {
  let other: Driver;
  let otherRecorder: Recorder;
  let otherShell: Shell & { home: string };

  beforeAll(async () => {
    otherRecorder = desktop.recorder();
    // Where the rule would be stored is a file, so it cannot be.
    mkdirSync(join(otherRecorder.home, "cache", "io.vorpin.desktop"), { recursive: true });
    writeFileSync(join(otherRecorder.home, "cache", "io.vorpin.desktop", "content-rules"), "not a folder");
    // A bus of its own: on the first shell's, this launch would hand over to it.
    ({ driver: other, shell: otherShell } = await desktop.startApp({ pages: { "/answers": "<p>an outside page</p>" }, home: otherRecorder.home }));
  });

  it("a failed or refused move to a web address leaves the page and its bridge, and the address opens on the desktop", async () => {
    expect(otherShell.output()).toContain("Could not prepare the rule that keeps outside pages out of the windows: ");
    const first = await other.call<{ href: string; loads: number }>("main", "where");
    for (const url of [`http://127.0.0.1:${closedPort}/away`, `https://127.0.0.1:${tls.port}/top`, `http://127.0.0.1:${other.port}/answers`]) {
      const seen = otherRecorder.opened().length;
      await other.call("main", "navigate", { url });
      expect(await otherRecorder.openedAfter(seen), url).toEqual([`web ${url}`]);
      await sleep(1000);
      expect(otherRecorder.opened().slice(seen), url).toEqual([`web ${url}`]);
      expect(await other.call("main", "where"), url).toEqual(first);
      expect(await other.invoke("main", "test_driver"), url).toMatchObject({ label: "main" });
    }
    expect(other.hellos).toHaveLength(1);
  });
});

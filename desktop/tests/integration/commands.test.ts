import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { slowClipboardOwnerBinary, type Driver, type Shell } from "./driver";
import { useDesktop } from "./fixture";
import type { Recorder } from "./recorder";

const desktop = useDesktop();
let driver: Driver;
let recorder: Recorder;
let shell: Shell & { home: string };

beforeAll(async () => {
  ({ driver, recorder, shell } = await desktop.startApp({ recorder: true }));
});

// What the desktop was asked to open after the first `seen` entries, once a marker
// address opened after them is in: an opener started for a refused call before it would
// be there first.
async function openedUpToMarker(d: Driver, rec: Recorder, seen: number): Promise<string[]> {
  const marker = "https://example.com/marker";
  expect(await d.invoke("main", "open_external", { url: marker })).toBeNull();
  await until("the marker opened", async () => rec.opened().slice(seen).includes(`web ${marker}`), 20_000);
  return rec.opened().slice(seen).filter((o) => o !== `web ${marker}`);
}

async function rejection(cmd: string, args: object = {}): Promise<unknown> {
  try {
    const value = await driver.invoke("main", cmd, args);
    return { resolved: value };
  } catch (e) {
    return e;
  }
}


describe("command names", () => {
  it("a name that differs from a command in case or by one character is not found", async () => {
    for (const name of ["OPEN_EXTERNAL", "Open_external", "open_externall", "open_externa", "open-external", "open_external "])
      expect(await rejection(name, { url: "https://example.com/" })).toBe(`Command ${name} not found`);
    expect(recorder.opened()).toEqual([]);
  });

  it("open_call_window without cam is refused by the argument check, naming cam", async () => {
    const answer = await rejection("open_call_window", { project: "ab12cd34", meeting: "m1", account: "a1", mic: true });
    expect(String(answer)).toContain("`cam`");
    expect(String(answer)).toContain("`open_call_window`");
  });

  it("raw bytes sent to a command of JSON arguments are refused, naming the command", async () => {
    const seen = recorder.opened().length;
    const r = await driver.call<{ status: number; text: string }>("main", "raw_fetch", {
      cmd: "open_external",
      body: "https://example.com/",
      contentType: "application/octet-stream",
    });
    expect(r.status).not.toBe(200);
    expect(r.text).toContain("`open_external`");
    expect(await openedUpToMarker(driver, recorder, seen)).toEqual([]);
  });
});

describe("open_external", () => {
  it("hands the parsed, normalised address to the browser or the mail program", async () => {
    let seen = recorder.opened().length;
    expect(await driver.invoke("main", "open_external", { url: "HTTPS://Example.COM/a b" })).toBeNull();
    expect(await recorder.openedAfter(seen)).toEqual(["web https://example.com/a%20b"]);

    seen = recorder.opened().length;
    expect(await driver.invoke("main", "open_external", { url: "mailto:team@example.com?subject=Hi there" })).toBeNull();
    expect(await recorder.openedAfter(seen)).toEqual(["mail mailto:team@example.com?subject=Hi%20there"]);
  });

  it("refuses other schemes, credentials and text that is no address, and opens nothing", async () => {
    const seen = recorder.opened().length;
    const cases: Array<[string, string]> = [
      ["https://user@example.com/", "This link cannot be opened"],
      ["https://user:secret@example.com/", "This link cannot be opened"],
      ["file:///etc/passwd", "This link cannot be opened"],
      ["vorpin-app://localhost/index.html", "This link cannot be opened"],
      ["tel:+15551234", "This link cannot be opened"],
      ["nope", "Invalid link"],
      ["/a/relative/path", "Invalid link"],
    ];
    for (const [url, error] of cases) expect(await rejection("open_external", { url }), url).toBe(error);
    const missing = String(await rejection("open_external", {}));
    expect(missing).toContain("`url`");
    expect(missing).toContain("`open_external`");
    expect(await openedUpToMarker(driver, recorder, seen)).toEqual([]);
  });

  it("answers Could not open link when the desktop has no program for the link", async () => {
    const other = await desktop.startApp({
      recorder: [
        { kind: "web", schemes: ["http", "https"] },
        { kind: "mail", schemes: ["mailto"], missing: true },
      ],
    });
    await expect(other.driver.invoke("main", "open_external", { url: "mailto:team@example.com" })).rejects.toBe("Could not open link");
    expect(await openedUpToMarker(other.driver, other.recorder, 0)).toEqual([]);
  });
});

describe("report_update_failure", () => {
  it("writes one warning line of the first 1,200 non-control characters to the output and the log file", async () => {
    const pieces = ["a", "é", "€", "😀", "\u0085", "\t", "z"];
    let detail = "";
    for (let i = 0; i < 5000; i++) detail += pieces[i % pieces.length] + (i % 40 === 39 ? "\r\n" : "");
    const kept = Array.from(detail)
      .filter((c) => !/[\u0000-\u001f\u007f-\u009f]/.test(c))
      .slice(0, 1200)
      .join("");
    const message = "Desktop update install failed: " + kept;

    expect(await driver.invoke("main", "report_update_failure", { phase: "Restart", detail })).toBeNull();
    const logFile = join(shell.home, "state", "io.vorpin.desktop", "logs", "Vorpin.log");
    const reportLines = (text: string) => text.split("\n").filter((l) => l.includes("Desktop update "));
    await driver.waitFor(() => reportLines(shell.output()).length > 0, "the report on standard output", 5000);
    await driver.waitFor(() => existsSync(logFile) && reportLines(readFileSync(logFile, "utf8")).length > 0, "the report in the log file", 5000);
    for (const lines of [reportLines(shell.output()), reportLines(readFileSync(logFile, "utf8"))]) {
      expect(lines).toHaveLength(1);
      expect(lines[0]).toContain("[app_lib][WARN] ");
      expect(lines[0].endsWith("] " + message)).toBe(true);
    }

    expect(await driver.invoke("main", "report_update_failure", { phase: "restart", detail: "disk\nfull" })).toBeNull();
    await driver.waitFor(() => reportLines(shell.output()).length > 1, "the second report", 5000);
    expect(reportLines(shell.output())[1].endsWith("] Desktop update restart failed: diskfull")).toBe(true);
  });
});

describe("media on the private origin", () => {
  it("getUserMedia for sound and picture resolves without a prompt", async () => {
    const r = await driver.call<{ ok: boolean; kinds?: string[]; error?: string }>("main", "user_media", {
      constraints: { audio: true, video: true },
    });
    expect(r).toEqual({ ok: true, kinds: ["audio", "video"] });
  });
});

describe("clipboard_image among other sync commands", () => {
  it("answers before the sync commands sent while it waits for the clipboard, which answer after it in their order", async () => {
    // Its owner takes 1.5 s to hand over the picture.
    const owner = spawn(slowClipboardOwnerBinary, ["1500"], { env: { ...process.env, DISPLAY: desktop.display.name }, stdio: ["ignore", "pipe", "inherit"] });
    let said = "";
    owner.stdout!.on("data", (d: Buffer) => (said += d.toString()));
    try {
      await new Promise<void>((resolve, reject) => {
        owner.stdout!.on("data", () => said.includes("ready") && resolve());
        owner.on("exit", (code) => reject(new Error("the clipboard owner ended with " + code)));
      });
      const settled = driver.call<{ order: Array<{ index: number; ok?: unknown; err?: unknown }>; firstMs: number }>(
        "main",
        "settle_order",
        {
          calls: [
            { cmd: "clipboard_image", args: {} },
            { cmd: "store_managed_updates", args: {} },
            { cmd: "open_external", args: {} },
            { cmd: "screen_permission_status", args: {} },
            { cmd: "open_external", args: { url: "nope" } },
            { cmd: "request_screen_permission", args: {} },
          ],
        },
      );
      void settled.catch(() => undefined);
      // The others go once the shell is waiting on the owner for the picture.
      await until("the owner asked for the picture", async () => said.includes("asked"), 30_000);
      expect(await driver.call("main", "release_order")).toBe(true);
      const { order, firstMs } = await settled;
      expect(firstMs).toBeGreaterThan(1000);
      expect(order.map((o) => o.index)).toEqual([0, 1, 2, 3, 4, 5]);
      expect((order[0].ok as { bytes: number }).bytes).toBeGreaterThan(0);
      expect(order.slice(1).map((o) => ("err" in o ? "err" : o.ok))).toEqual([false, "err", true, "err", true]);
      expect(String(order[2].err)).toContain("`url`");
      expect(order[4].err).toBe("Invalid link");
    } finally {
      owner.kill();
    }
  });
});

import { beforeAll, describe, expect, it } from "vitest";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { asanAppShellBinary, appShellBinary, type Driver } from "./driver";
import { useDesktop } from "./fixture";

// A foreign page that tries a shell command and reports the outcome to its parent.
const foreignPage = `<!doctype html><script>
fetch("vorpin-ipc://localhost/count_hit",{method:"POST",headers:{"Content-Type":"application/json"},body:"{}"})
  .then(r=>r.text().then(t=>parent.postMessage(r.status+":"+t,"*")),e=>parent.postMessage("refused:"+e,"*"));
</script>`;

const desktop = useDesktop();
let driver: Driver;

beforeAll(async () => {
  ({ driver } = await desktop.startShell({ pages: { "/foreign.html": foreignPage } }));
});

describe("IPC commands", () => {
  it("carries an 8 MiB raw body with two headers byte-exact", async () => {
    const size = 8388608;
    const headers = { "x-vorpin-upload-url": "https://storage.example/upload?upload_id=abc", "x-vorpin-upload-range": "bytes 0-8388607/9000000" };
    const r = await driver.call<{ answer: any; sha256: string }>("main", "raw_roundtrip", { size, seed: 7, headers });
    const expected = Buffer.alloc(size);
    for (let i = 0; i < size; i++) expected[i] = (i * 31 + 7) & 255;
    expect(r.answer).toEqual({
      length: size,
      sha256: createHash("sha256").update(expected).digest("base64"),
      url: headers["x-vorpin-upload-url"],
      range: headers["x-vorpin-upload-range"],
    });
    expect(r.sha256).toBe(r.answer.sha256);
  });

  it("delivers a raw-byte answer as an ArrayBuffer", async () => {
    const r = await driver.call("main", "bytes_answer", { size: 1000003, seed: 3 });
    expect(r).toEqual({ isArrayBuffer: true, length: 1000003, same: true });
    expect(await driver.call("main", "bytes_answer", { size: 0, seed: 0 })).toEqual({ isArrayBuffer: true, length: 0, same: true });
  });

  it("rejects with the bare error string", async () => {
    await expect(driver.invoke("main", "fail", { message: "That did not work. Try again." })).rejects.toBe(
      "That did not work. Try again.",
    );
  });

  it("answers an unknown command with not found", async () => {
    await expect(driver.invoke("main", "no_such_command")).rejects.toBe("Command no_such_command not found");
  });

  it.each([
    [{ sourceId: 4294967296, flag: true }, "sourceId"],
    [{ sourceId: -1, flag: true }, "sourceId"],
    [{ sourceId: 1.5, flag: true }, "sourceId"],
    [{ sourceId: "5", flag: true }, "sourceId"],
    [{ flag: true }, "sourceId"],
    [{ sourceId: 5 }, "flag"],
    [{ sourceId: 5, flag: "true" }, "flag"],
    [{ sourceId: 5, flag: true, text: 3 }, "text"],
  ])("refuses %j naming the key %s and the command", async (args, key) => {
    const err = await driver.invoke("main", "typed", args).catch((e) => e);
    expect(typeof err).toBe("string");
    expect(err).toContain("`" + key + "`");
    expect(err).toContain("`typed`");
  });

  it("reads well-typed arguments without converting them", async () => {
    expect(await driver.invoke("main", "typed", { sourceId: 4294967295, flag: false, text: null })).toEqual({
      sourceId: 4294967295,
      flag: false,
      text: "",
    });
  });

  it.each([
    ["{not json", "application/json"],
    ["[1,2]", "application/json"],
    ["\"text\"", "application/json"],
  ])("answers malformed arguments %s with an error naming the command", async (body, contentType) => {
    const r = await driver.call<{ status: number; text: string }>("main", "raw_fetch", { cmd: "typed", body, contentType });
    expect(r.status).toBe(400);
    expect(r.text).toContain("`typed`");
  });

  it("refuses calls from a data: frame and from a page of another origin", async () => {
    const before = await driver.invoke<number>("main", "hits");
    const fromData = await driver.call<string>("main", "data_frame");
    const fromRemote = await driver.call<string>("main", "remote_frame", { url: `http://127.0.0.1:${driver.port}/foreign.html` });
    for (const outcome of [fromData, fromRemote]) {
      // The frame ran its script (so the call was really tried) and was turned away.
      expect(outcome).toMatch(/^(refused:|403:)/);
    }
    expect(await driver.invoke<number>("main", "hits")).toBe(before);
    // The same command from the private origin does run.
    await driver.invoke("main", "count_hit");
    expect(await driver.invoke<number>("main", "hits")).toBe(before + 1);
  });
});

// Arrays inside one another, `depth` of them.
const nested = (depth: number) => "[".repeat(depth) + "]".repeat(depth);
// Objects inside one another, `depth` of them.
const nestedObjects = (depth: number) => '{"a":'.repeat(depth - 1) + "{}" + "}".repeat(depth - 1);

describe("arguments nested too deeply", () => {
  it("are refused before the command runs; 64 levels, the arguments' object first, still run", async () => {
    const before = await driver.invoke<number>("main", "hits");
    for (const body of [`{"deep":${nested(64)}}`, `{"deep":${nestedObjects(200)}}`, `[${nested(1_000)}]`]) {
      const r = await driver.call<{ status: number; text: string }>("main", "raw_fetch", { cmd: "count_hit", body, contentType: "application/json" });
      expect(r).toEqual({ status: 400, text: "invalid args for command `count_hit`: the arguments nest deeper than 64 levels" });
    }
    expect(await driver.invoke<number>("main", "hits")).toBe(before);
    const within = await driver.call<{ status: number }>("main", "raw_fetch", { cmd: "count_hit", body: `{"deep":${nested(63)}}`, contentType: "application/json" });
    expect(within.status).toBe(200);
    expect(await driver.invoke<number>("main", "hits")).toBe(before + 1);
  });

  // A notification whose extra nests a million levels (2 MB) once ended the shell: its
  // copy and the click handler's print of it recursed once per level.
  it.each([
    ["the shell", appShellBinary],
    ["the sanitizer build", asanAppShellBinary],
  ])("leave %s running when a page sends a million levels", { timeout: 120_000 }, async (_, binary) => {
    expect(existsSync(binary), binary).toBe(true);
    const { driver: app, shell } = await desktop.startApp({ binary });
    const notify = (extra: string) =>
      app.call<{ status: number; text: string }>("main", "raw_fetch", {
        cmd: "plugin:notification|notify",
        body: `{"title":"Deep","body":"A deep extra","extra":${extra}}`,
        contentType: "application/json",
      });
    for (const extra of [`{"path":${nested(1_000_000)}}`, nestedObjects(10_000)]) {
      expect(await notify(extra)).toEqual({
        status: 400,
        text: "invalid args for command `plugin:notification|notify`: the arguments nest deeper than 64 levels",
      });
    }
    // Still up, and still answering its pages.
    expect(shell.process.exitCode).toBeNull();
    expect(await app.invoke("main", "test_driver")).toMatchObject({ label: "main" });
    expect(await app.invoke<string>("main", "plugin:app|version")).toMatch(/^\d+\.\d+\.\d+$/);
    expect(shell.output()).not.toMatch(/AddressSanitizer|runtime error/);
  });
});

import { beforeAll, describe, expect, it } from "vitest";
import { createHash } from "node:crypto";
import type { Driver } from "./driver";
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

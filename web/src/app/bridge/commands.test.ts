import { beforeEach, describe, expect, expectTypeOf, it, vi } from "vitest";
import { call, type CommandAnswer } from "./commands.js";
import type { Reply, Source } from "./contract.js";
import { Channel } from "./ipc.js";

type FetchArgs = [url: string, init: RequestInit];

// call() as plain JavaScript would use it, past the compile-time checks.
const untypedCall = call as unknown as (name: string, args?: unknown) => Promise<unknown>;

let fetch: ReturnType<typeof vi.fn<(url: string, init: RequestInit) => Promise<Response>>>;

function commandCalls(): FetchArgs[] {
  return fetch.mock.calls.filter(([url]) => !url.includes("/__channel/")) as FetchArgs[];
}

function rejection(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    (value) => {
      throw new Error(`expected a rejection, got ${JSON.stringify(value)}`);
    },
    (reason: unknown) => reason,
  );
}

beforeEach(() => {
  fetch = vi.fn(async (url: string) =>
    url.includes("/__channel/")
      ? new Response(null, { status: 204 })
      : new Response('"answer"', { status: 200, headers: { "Content-Type": "application/json" } }),
  );
  vi.stubGlobal("fetch", fetch);
});

describe("call sends what the contract describes", () => {
  it("passes arguments and channels through as JSON", async () => {
    const frames = new Channel();
    const audio = new Channel();
    const answer = await call("start_capture", { kind: "screen", sourceId: 4294967295, frames, audio, shareAudio: false });
    expect(answer).toBe("answer");
    const [[url, init]] = commandCalls();
    expect(url).toBe("vorpin-ipc://localhost/start_capture");
    expect(init.body).toBe(
      `{"kind":"screen","sourceId":4294967295,"frames":"__CHANNEL__:${frames.id}",` +
        `"audio":"__CHANNEL__:${audio.id}","shareAudio":false}`,
    );
  });

  it.each([
    ["browser_sign_in", undefined, "{}"],
    ["browser_sign_in", { provider: null }, '{"provider":null}'],
    ["store_notification", { title: "t", body: "b" }, '{"title":"t","body":"b"}'],
    ["capture_sources", undefined, "{}"],
    ["start_capture", { kind: "window", sourceId: 0, frames: new Channel(), audio: new Channel(), shareAudio: true }, null],
  ])("accepts %s with %j", async (name, args, body) => {
    await untypedCall(name, args);
    const [[, init]] = commandCalls();
    if (body !== null) expect(init.body).toBe(body);
  });

  it("sends a bytes body raw, with its contract headers", async () => {
    const chunk = new Uint8Array([1, 2, 3]);
    await call("upload_chunk", {
      body: chunk,
      headers: { "x-vorpin-upload-url": "https://up.example.test/s/1", "x-vorpin-upload-range": "bytes 0-2/3" },
    });
    const [[url, init]] = commandCalls();
    expect(url).toBe("vorpin-ipc://localhost/upload_chunk");
    expect(init.body).toBe(chunk);
    expect(init.headers).toEqual({
      "x-vorpin-upload-url": "https://up.example.test/s/1",
      "x-vorpin-upload-range": "bytes 0-2/3",
      "Content-Type": "application/octet-stream",
    });
  });
});

type Refusal = [name: string, args: unknown, key: string, detail: RegExp];

describe("call refuses what the contract does not allow", () => {
  it.each<Refusal>([
    ["open_external", {}, "url", /missing required key/],
    ["open_external", { url: null }, "url", /missing required key/],
    ["open_external", { url: 5 }, "url", /expected string, got number 5/],
    ["open_external", { url: "https://a.test", target: "_blank" }, "target", /unknown key/],
    ["set_call_compact", { compact: "yes" }, "compact", /expected boolean, got string/],
    ["store_notification", { title: "t", body: "b", sound: 1 }, "sound", /expected boolean/],
    ["open_call_window", { project: "p", meeting: "m", account: "a", mic: true }, "cam", /missing required key/],
    ...[-1, 1.5, 2 ** 32, "3", Number.NaN].map(
      (sourceId): Refusal => ["start_capture", { kind: "screen", sourceId, shareAudio: false }, "sourceId", /expected u32/],
    ),
    ["start_capture", { kind: "screen", sourceId: 1, frames: "__CHANNEL__:00", shareAudio: false }, "frames", /Channel/],
    ...["stun:a", [], new Uint8Array(1), 3].map(
      (config): Refusal => ["media_open", { config, frames: "__CHANNEL__:00" }, "config", /expected object/],
    ),
    ["upload_chunk", { body: "text" }, "body", /expected bytes/],
    ["upload_chunk", { body: new Uint8Array(1), headers: { "x-other": "1" } }, "x-other", /not in the contract/],
    ["upload_chunk", { body: new Uint8Array(1), headers: { "x-vorpin-upload-url": 7 } }, "x-vorpin-upload-url", /string/],
  ])("%s with %j: key `%s`", async (name, args, key, detail) => {
    const reason = await rejection(untypedCall(name, args));
    expect(typeof reason).toBe("string");
    expect(reason).toMatch(new RegExp(`^invalid args \`${key}\` for command \`${name}\`: `));
    expect(reason).toMatch(detail);
    expect(commandCalls()).toEqual([]);
  });

  it("refuses a command the contract does not list", async () => {
    expect(await rejection(untypedCall("format_disk", {}))).toBe("unknown command `format_disk`");
    expect(await rejection(untypedCall("toString", {}))).toBe("unknown command `toString`");
    expect(commandCalls()).toEqual([]);
  });

  it("refuses arguments that are not an object", async () => {
    const reason = await rejection(untypedCall("open_external", ["https://a.test"]));
    expect(reason).toMatch(/command `open_external`/);
    expect(commandCalls()).toEqual([]);
  });
});

it("types follow the contract", () => {
  expectTypeOf<CommandAnswer<"capture_sources">>().toEqualTypeOf<Source[]>();
  expectTypeOf<CommandAnswer<"upload_chunk">>().toEqualTypeOf<Reply>();
  expectTypeOf<CommandAnswer<"clipboard_image">>().toEqualTypeOf<ArrayBuffer>();
  expectTypeOf<CommandAnswer<"open_privacy_settings">>().toBeNever();
  // Checked by the type check; never run.
  const compileOnly = () => {
    // @ts-expect-error url is a string
    void call("open_external", { url: 1 });
    // @ts-expect-error url is required
    void call("open_external");
    // @ts-expect-error no such command
    void call("open_externals", {});
    void call("cancel_browser_sign_in");
  };
  expect(compileOnly).toBeTypeOf("function");
});

import { afterEach, beforeEach, describe, expect, expectTypeOf, it, vi } from "vitest";
import { Channel, invoke, isShell, listen } from "./ipc.js";

type FetchArgs = [url: string, init: RequestInit];

function answer(status: number, contentType: string | null, body: BodyInit | null = null): Response {
  const headers = contentType === null ? undefined : { "Content-Type": contentType };
  return new Response(status === 204 ? null : body, { status, headers });
}

function stubFetch(impl: (url: string, init: RequestInit) => Promise<Response>) {
  const fetch = vi.fn(impl);
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

function rejection(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    (value) => {
      throw new Error(`expected a rejection, got ${JSON.stringify(value)}`);
    },
    (reason: unknown) => reason,
  );
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

describe("invoke requests", () => {
  it.each([
    ["open_external", { url: "https://example.test/a?b=1" }, "open_external", '{"url":"https://example.test/a?b=1"}'],
    ["store_managed_updates", undefined, "store_managed_updates", "{}"],
    ["odd name/with space", {}, "odd%20name%2Fwith%20space", "{}"],
  ])("%s sends its JSON arguments", async (command, args, path, body) => {
    const fetch = stubFetch(async () => answer(200, "application/json", "null"));
    await invoke(command, args);
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0] as FetchArgs;
    expect(url).toBe(`vorpin-ipc://localhost/${path}`);
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "Content-Type": "application/json" });
    expect(init.body).toBe(body);
  });

  it("sends a channel inside the arguments as its marker string", async () => {
    const fetch = stubFetch(async (url) =>
      url.includes("/__channel/") ? answer(204, null) : answer(200, "application/json", '"cap-1"'),
    );
    const frames = new Channel();
    expect(await invoke("start_capture", { frames, n: 1 })).toBe("cap-1");
    const call = fetch.mock.calls.find(([url]) => url.endsWith("/start_capture")) as FetchArgs;
    expect(JSON.parse(call[1].body as string)).toEqual({ frames: `__CHANNEL__:${frames.id}`, n: 1 });
  });

  it.each([
    ["Uint8Array", new Uint8Array([1, 2, 255])],
    ["ArrayBuffer", new Uint8Array([9, 8]).buffer],
  ])("sends %s as raw bytes with the caller's headers", async (_, bytes) => {
    const fetch = stubFetch(async () => answer(200, "application/json", '{"status":200}'));
    const headers = { "x-vorpin-upload-url": "https://up.example.test/x", "Content-Type": "text/plain" };
    expect(await invoke("upload_chunk", bytes, { headers })).toEqual({ status: 200 });
    const [url, init] = fetch.mock.calls[0] as FetchArgs;
    expect(url).toBe("vorpin-ipc://localhost/upload_chunk");
    expect(init.method).toBe("POST");
    expect(init.body).toBe(bytes);
    // The caller cannot relabel the body.
    expect(init.headers).toEqual({
      "x-vorpin-upload-url": "https://up.example.test/x",
      "Content-Type": "application/octet-stream",
    });
  });
});

describe("invoke answers", () => {
  it.each([
    ["an object", "application/json", '{"a":[1,"x"],"b":null}', { a: [1, "x"], b: null }],
    ["a value with a charset", "application/json; charset=utf-8", "false", false],
    ["a string", "Application/JSON", '"é"', "é"],
    ["an empty body as null", "application/json", "", null],
  ])("parses %s", async (_, type, body, expected) => {
    stubFetch(async () => answer(200, type, body));
    expect(await invoke("x")).toEqual(expected);
  });

  it("hands bytes over as an ArrayBuffer", async () => {
    stubFetch(async () => answer(200, "application/octet-stream", new Uint8Array([137, 80, 78, 71])));
    const result = await invoke<ArrayBuffer>("clipboard_image");
    expect(result).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(result)]).toEqual([137, 80, 78, 71]);
  });

  it.each([
    [400, "text/plain", "invalid args `url` for command `open_external`: missing required key"],
    [500, "application/json", '{"error":"not parsed"}'],
    [404, null, "unknown command `nope`"],
    [403, "text/plain", ""],
  ])("rejects a %i answer with the bare body text", async (status, type, body) => {
    stubFetch(async () => answer(status, type, body));
    const reason = await rejection(invoke("x"));
    expect(typeof reason).toBe("string");
    expect(reason).toBe(body);
  });

  it("rejects a network failure as IPC unavailable", async () => {
    stubFetch(async () => {
      throw new TypeError("Load failed");
    });
    expect(await rejection(invoke("x"))).toBe("IPC unavailable: Load failed");
  });

  it("rejects a 200 answer that is not JSON as a string", async () => {
    stubFetch(async () => answer(200, "application/json", "{oops"));
    const reason = await rejection(invoke("broken"));
    expect(typeof reason).toBe("string");
    expect(reason).toContain("`broken`");
  });
});

describe("Channel", () => {
  // Scripted poll answers; each poll waits a tick so overlapping polls would show.
  function scriptPolls(script: Array<Response | Error>) {
    let inFlight = 0;
    let most = 0;
    const fetch = stubFetch(async (url) => {
      expect(url).toMatch(/^vorpin-ipc:\/\/localhost\/__channel\/[0-9a-f]{32}$/);
      inFlight++;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, 1));
      inFlight--;
      const next = script.shift() ?? new Error("poll after the end of the script");
      if (next instanceof Error) throw next;
      return next;
    });
    return { fetch, most: () => most };
  }

  const bytes = (...values: number[]) => answer(200, "application/octet-stream", new Uint8Array(values));

  it("delivers messages in order, one poll at a time, until the shell ends it", async () => {
    const polls = scriptPolls([bytes(1), bytes(2, 2), bytes(), bytes(3), answer(204, null)]);
    const got: number[][] = [];
    const channel = new Channel((data) => got.push([...new Uint8Array(data)]));
    await vi.waitFor(() => expect(channel.closed).toBe(true));
    await settle();
    expect(got).toEqual([[1], [2, 2], [], [3]]);
    expect(polls.fetch).toHaveBeenCalledTimes(5);
    expect(polls.most()).toBe(1);
    const [url, init] = polls.fetch.mock.calls[0] as FetchArgs;
    expect(url).toBe(`vorpin-ipc://localhost/__channel/${channel.id}`);
    expect(init.method).toBe("POST");
  });

  it.each([
    ["204", () => answer(204, null)],
    ["410", () => answer(410, "text/plain", "gone")],
    ["500", () => answer(500, "text/plain", "broken")],
    ["a network error", () => new Error("Load failed")],
  ])("stops polling on %s", async (_, end) => {
    const polls = scriptPolls([end()]);
    const onmessage = vi.fn();
    const channel = new Channel(onmessage);
    await vi.waitFor(() => expect(channel.closed).toBe(true));
    await settle();
    expect(polls.fetch).toHaveBeenCalledTimes(1);
    expect(onmessage).not.toHaveBeenCalled();
  });

  it("keeps polling when a message handler throws", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    scriptPolls([bytes(1), bytes(2), answer(204, null)]);
    const got: number[] = [];
    const channel = new Channel((data) => {
      const [value] = new Uint8Array(data);
      got.push(value);
      if (value === 1) throw new Error("handler bug");
    });
    await vi.waitFor(() => expect(channel.closed).toBe(true));
    expect(got).toEqual([1, 2]);
    expect(error).toHaveBeenCalled();
  });

  it("drops what arrives after close and polls no more", async () => {
    let release!: (response: Response) => void;
    const fetch = stubFetch(
      (_, init) =>
        new Promise<Response>((resolve) => {
          release = resolve;
          expect(init.signal?.aborted).toBe(false);
        }),
    );
    const onmessage = vi.fn();
    const channel = new Channel(onmessage);
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(1));
    channel.close();
    expect((fetch.mock.calls[0] as FetchArgs)[1].signal?.aborted).toBe(true);
    release(bytes(7));
    await settle();
    expect(onmessage).not.toHaveBeenCalled();
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it("serializes as its marker and has a fresh 128-bit id", () => {
    stubFetch(async () => answer(204, null));
    const ids = new Set(Array.from({ length: 50 }, () => new Channel().id));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{32}$/);
    const channel = new Channel();
    expect(channel.toJSON()).toBe(`__CHANNEL__:${channel.id}`);
    expect(JSON.stringify({ audio: channel })).toBe(`{"audio":"__CHANNEL__:${channel.id}"}`);
  });
});

describe("listen", () => {
  const dispatch = (name: string, json: string) => window.__VORPIN__!.dispatch!(name, json);
  let error: ReturnType<typeof vi.spyOn>;
  let fetch: ReturnType<typeof stubFetch>;
  beforeEach(() => {
    error = vi.spyOn(console, "error").mockImplementation(() => {});
    fetch = stubFetch(async () => answer(200, "application/json", "null"));
  });

  const registrations = () =>
    (fetch.mock.calls as FetchArgs[]).map(([url, init]) => [
      decodeURIComponent(url.slice("vorpin-ipc://localhost/".length)),
      JSON.parse(init.body as string).event,
    ]);

  it("registers with the shell once per event name and unregisters after the last handler", () => {
    const offA = listen("desktop-checkout-closed", () => {});
    const offB = listen("desktop-checkout-closed", () => {});
    const offOther = listen("desktop-sign-in-browser-error", () => {});
    expect(registrations()).toEqual([
      ["plugin:event|listen", "desktop-checkout-closed"],
      ["plugin:event|listen", "desktop-sign-in-browser-error"],
    ]);

    offA();
    offA();
    expect(registrations()).toHaveLength(2);
    offB();
    expect(registrations()[2]).toEqual(["plugin:event|unlisten", "desktop-checkout-closed"]);
    // Unlistening twice must not unregister a later listener's name.
    offB();
    const offAgain = listen("desktop-checkout-closed", () => {});
    offAgain();
    expect(registrations().slice(3)).toEqual([
      ["plugin:event|listen", "desktop-checkout-closed"],
      ["plugin:event|unlisten", "desktop-checkout-closed"],
    ]);
    offOther();
    expect(fetch.mock.calls.every(([, init]) => (init as RequestInit).method === "POST")).toBe(true);
  });

  it("keeps its local listener when the shell refuses the registration", async () => {
    fetch.mockImplementation(async () => answer(403, "text/plain", "Command plugin:event|listen not allowed by ACL"));
    const handler = vi.fn();
    const off = listen("desktop-media-setup", handler);
    await settle();
    dispatch("desktop-media-setup", "null");
    expect(handler).toHaveBeenCalledWith(null);
    off();
    await settle();
  });

  it("delivers parsed payloads to the event's listeners until unlistened", () => {
    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    const unlistenFirst = listen("deep-link://new-url", first);
    const unlistenSecond = listen("deep-link://new-url", second);
    const unlistenOther = listen("desktop-check-update", other);

    dispatch("deep-link://new-url", '["vorpin://join/1","vorpin://join/2"]');
    expect(first).toHaveBeenCalledWith(["vorpin://join/1", "vorpin://join/2"]);
    expect(second).toHaveBeenCalledTimes(1);
    expect(other).not.toHaveBeenCalled();

    unlistenFirst();
    unlistenFirst();
    dispatch("deep-link://new-url", '["vorpin://join/3"]');
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenLastCalledWith(["vorpin://join/3"]);
    unlistenSecond();
    unlistenOther();
  });

  it("keeps calling the other listeners when one throws", () => {
    const before = vi.fn();
    const after = vi.fn();
    const offs = [
      listen("screen-capture-ended", before),
      listen("screen-capture-ended", () => {
        throw new Error("listener bug");
      }),
      listen("screen-capture-ended", after),
    ];
    expect(() => dispatch("screen-capture-ended", '"cap-1"')).not.toThrow();
    expect(before).toHaveBeenCalledWith("cap-1");
    expect(after).toHaveBeenCalledWith("cap-1");
    expect(error).toHaveBeenCalled();
    offs.forEach((off) => off());
  });

  it("ignores a payload that is not JSON", () => {
    const handler = vi.fn();
    const off = listen("desktop-sign-in-url", handler);
    expect(() => dispatch("desktop-sign-in-url", "not json")).not.toThrow();
    expect(handler).not.toHaveBeenCalled();
    off();
  });

  it("takes only the contract's event names, and hands each its contract payload", () => {
    expectTypeOf<Parameters<typeof listen<"deep-link://new-url">>[1]>().parameter(0).toEqualTypeOf<string[]>();
    expectTypeOf<Parameters<typeof listen<"desktop-checkout-closed">>[1]>()
      .parameter(0)
      .toEqualTypeOf<{ id: string; returned: boolean }>();
    // The type check refuses each of these; they never run.
    const refused = () => [
      // @ts-expect-error an event the contract does not name
      listen("desktop-sign-in-uri", () => {}),
      // @ts-expect-error the sign-in address is text
      listen("desktop-sign-in-url", (url: number) => url),
      // @ts-expect-error a checkout result has no status
      listen("desktop-checkout-closed", (closed) => closed.status),
    ];
    expect(typeof refused).toBe("function");
  });

  it("an event nobody listens to is harmless", () => {
    expect(() => dispatch("nobody-listens", "{")).not.toThrow();
  });
});

describe("module evaluated twice", () => {
  afterEach(() => {
    vi.resetModules();
  });

  it("keeps the listeners of the first copy and serves both", async () => {
    const first = await import("./ipc.js");
    const seen: string[] = [];
    const off = first.listen("desktop-sign-in-url", (url) => seen.push(`first ${url}`));
    const hookBefore = window.__VORPIN__;

    vi.resetModules();
    const second = await import("./ipc.js");
    expect(second.listen).not.toBe(first.listen);
    expect(window.__VORPIN__).toBe(hookBefore);
    const offSecond = second.listen("desktop-sign-in-url", (url) => seen.push(`second ${url}`));

    window.__VORPIN__!.dispatch!("desktop-sign-in-url", '"https://id.example.test/cb"');
    expect(seen).toEqual(["first https://id.example.test/cb", "second https://id.example.test/cb"]);
    off();
    offSecond();
  });

  it("adds to a hook the shell put there first", async () => {
    const saved = window.__VORPIN__;
    window.__VORPIN__ = { platform: "linux" } as typeof window.__VORPIN__ & { platform: string };
    try {
      vi.resetModules();
      const fresh = await import("./ipc.js");
      const handler = vi.fn();
      fresh.listen("desktop-check-update", handler);
      window.__VORPIN__!.dispatch!("desktop-check-update", "null");
      expect(handler).toHaveBeenCalledWith(null);
      expect((window.__VORPIN__ as { platform?: string }).platform).toBe("linux");
    } finally {
      window.__VORPIN__ = saved;
    }
  });
});

describe("isShell", () => {
  it.each([
    ["vorpin-app:", true],
    ["http:", false],
    ["vorpin-ipc:", false],
  ])("is %s -> %s", (protocol, expected) => {
    vi.stubGlobal("location", { protocol });
    expect(isShell()).toBe(expected);
  });

  it("is false in a plain page", () => {
    expect(location.protocol).toBe("http:");
    expect(isShell()).toBe(false);
  });
});

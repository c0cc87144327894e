import { afterEach, describe, expect, it, vi } from "vitest";

const made = vi.hoisted(() => ({ delegates: [] as string[], supported: true, failOn: new Set<string>() }));
vi.mock("@livekit/track-processors", () => ({
  supportsBackgroundProcessors: () => made.supported,
  BackgroundProcessor: (options: { segmenterOptions: { delegate: string }; blurRadius: number; assetPaths: Record<string, string> }) => {
    made.delegates.push(options.segmenterOptions.delegate);
    return { ...options, name: "background-blur" };
  },
}));

import { blurAssetPaths, BLUR_RADIUS, callProcessors } from "./index";

function camera() {
  const set: unknown[] = [];
  return {
    set,
    stops: 0,
    async setProcessor(p: { segmenterOptions: { delegate: string } }) {
      set.push(p);
      if (made.failOn.has(p.segmenterOptions.delegate)) throw new Error(`${p.segmenterOptions.delegate} failed`);
    },
    async stopProcessor() {
      this.stops += 1;
    },
  };
}

const host = { lk: {} as never, room: {} as never, stillCurrent: () => true };

afterEach(() => {
  made.delegates.length = 0;
  made.failOn.clear();
  made.supported = true;
});

describe("background blur", () => {
  it("blurs with radius 14 and the fixed model addresses, on the graphics chip first", async () => {
    const track = camera();
    await callProcessors.blur(host, track as never, true);
    expect(made.delegates).toEqual(["GPU"]);
    expect(track.set[0]).toMatchObject({ mode: "background-blur", blurRadius: BLUR_RADIUS, assetPaths: blurAssetPaths() });
    expect(blurAssetPaths("https://app.example/p/x/meetings/y")).toEqual({
      tasksVisionFileSet: "https://app.example/media/background/0.10.14/wasm",
      modelAssetPath: "https://app.example/media/background/0.10.14/selfie_segmenter.tflite",
    });
  });

  it("falls back to the processor when the graphics chip fails, and says so", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    made.failOn.add("GPU");
    const track = camera();
    await callProcessors.blur(host, track as never, true);
    expect(made.delegates).toEqual(["GPU", "CPU"]);
    expect(track.stops).toBe(1);
    expect(warn).toHaveBeenCalledWith("Background blur on the graphics chip failed, trying the processor");
  });

  it("passes on a failure of both, and refuses where background processors are missing", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    made.failOn.add("GPU").add("CPU");
    await expect(callProcessors.blur(host, camera() as never, true)).rejects.toThrow("CPU failed");
    made.supported = false;
    await expect(callProcessors.blur(host, camera() as never, true)).rejects.toThrow("This browser can't blur the background.");
  });
});

import { beforeAll, describe, expect, it } from "vitest";
import type { Driver } from "./driver";
import { useDesktop } from "./fixture";

const cases = [{ audio: true, video: true }, { audio: true }, { video: true }];

// A loopback page that asks for each set of devices in turn and reports what it got.
const mediaPage = `<!doctype html><script>
const cases = ${JSON.stringify(cases)};
const s = new WebSocket("ws://" + location.host);
const report = (payload) => s.send(JSON.stringify({ event: "media", payload, label: "loopback" }));
s.onopen = async () => {
  s.send(JSON.stringify({ hello: "loopback", loads: 1, href: location.href }));
  for (const constraints of cases) {
    if (!navigator.mediaDevices) {
      report({ constraints, result: "no mediaDevices" });
      continue;
    }
    try {
      const stream = await navigator.mediaDevices.getUserMedia(constraints);
      stream.getTracks().forEach((t) => t.stop());
      report({ constraints, result: "ok" });
    } catch (e) {
      report({ constraints, result: String(e && e.name) });
    }
  }
};
</script>`;

const desktop = useDesktop();
let driver: Driver;

beforeAll(async () => {
  ({ driver } = await desktop.startShell({ pages: { "/media.html": mediaPage } }));
});

describe("camera and microphone", () => {
  it("are refused to a page on a loopback http server", async () => {
    const url = `http://127.0.0.1:${driver.port}/media.html`;
    await driver.invoke("main", "open_window", { label: "loopback", url });
    await driver.page("loopback");
    await driver.waitFor(() => driver.events.length >= cases.length, "the loopback page's answers");
    const info = await driver.invoke<{ uri: string }>("main", "window_info", { label: "loopback" });
    expect(info.uri).toBe(url);
    const answers = driver.events.filter((e) => e.label === "loopback").map((e) => e.payload);
    // The page is a secure context, so the API is there and the refusal is the permission's.
    expect(answers).toEqual(cases.map((constraints) => ({ constraints, result: "NotAllowedError" })));
  });

  it.each(cases)("are granted to the private origin in the same shell: %o", async (constraints) => {
    const r = await driver.call<{ ok: boolean; kinds?: string[]; error?: string }>("main", "user_media", {
      constraints,
    });
    expect(r).toEqual({ ok: true, kinds: Object.keys(constraints).sort() });
  });
});

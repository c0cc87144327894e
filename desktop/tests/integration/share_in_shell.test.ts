// The native screen share in the shell with the real web client under Xvfb:
// the picker over the shell's capture sources, the preview painted from the
// shell's frames with one acknowledgement per painted frame, one stop, and
// the 15-second limit for a first frame. The page offers that preview where its
// calls cannot run, so this shell's GStreamer has every plugin of the machine but
// the one its call engine is built on (the web view's own media still work).
import { mkdtempSync, readdirSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { startProbeWindows } from "./driver";
import { useDesktop } from "./fixture";
import { resizeMain, SCREEN_SIZES, saveMainScreen } from "./screens";
import { asPerson, controlBy, signInShell, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
const control = controlBy(() => stack.standIn);
let meetingPath = "";


// Counts the shell commands the page sends and the frames it paints; `hangChannels` keeps every frame from arriving.
const instrument = (hangChannels: boolean) => `
  const counts = { acks: 0, stops: 0, draws: 0, starts: 0 };
  window.__share = counts;
  const fetchOf = window.__plainFetch ?? window.fetch;
  window.__plainFetch = fetchOf;
  window.fetch = (input, init) => {
    const url = String(typeof input === "string" ? input : input.url);
    if (url.endsWith("/acknowledge_capture")) counts.acks++;
    if (url.endsWith("/stop_capture")) counts.stops++;
    if (url.endsWith("/start_capture")) counts.starts++;
    if (${hangChannels} && url.includes("/__channel/")) return new Promise(() => {});
    return fetchOf(input, init);
  };
  const draw = CanvasRenderingContext2D.prototype.__plainDraw ?? CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.__plainDraw = draw;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) { counts.draws++; return draw.apply(this, args); };
  return true;`;

const click = (text: string) => `const b = [...document.querySelectorAll("button")].find((x) => x.textContent === ${JSON.stringify(text)}); if (!b || b.disabled) return false; b.click(); return true;`;

beforeAll(async () => {
  const system = "/usr/lib/x86_64-linux-gnu/gstreamer-1.0";
  const plugins = mkdtempSync(join(tmpdir(), "vorpin-no-webrtc-"));
  desktop.defer(() => rmSync(plugins, { recursive: true, force: true }));
  for (const name of readdirSync(system)) if (name.endsWith(".so") && name !== "libgstwebrtc.so") symlinkSync(join(system, name), join(plugins, name));
  stack = await startSignInStack(desktop, {
    env: { GST_PLUGIN_SYSTEM_PATH_1_0: plugins, GST_PLUGIN_PATH_1_0: plugins, GST_REGISTRY_1_0: join(plugins, "registry.bin") },
  });
  await signInShell(stack);
  const joined = await asPerson(stack.app, stack.standIn.apiOrigin, "POST", "/invites/demo-invite-studio-open/accept");
  expect(joined.status).toBeLessThan(300);
  const me = await asPerson<{ id: string }>(stack.app, stack.standIn.apiOrigin, "GET", "/me");
  const { meeting } = await control<{ meeting: { id: string } }>("/meetings", { workspace: "studio", creator: "olivia", invite: [me.body.id], title: "Share check", live: true });
  meetingPath = `/p/5eed0a01/meetings/${meeting.id}`;
}, 300_000);

async function openPicker() {
  await stack.app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(meetingPath)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
  await stack.app.waitIn("main", click("Preview screen sharing"), "the preview button", 30_000);
  return stack.app.waitIn<string[]>("main", `const d = [...document.querySelectorAll("[role=dialog]")].find((x) => x.textContent.includes("Choose what to share"));
    return d && [...d.querySelectorAll("label.share-source")].map((l) => l.textContent)`, "the picker", 30_000);
}

describe("sharing a screen from the shell", () => {
  it("lists the screen and a window, paints the shell's frames at about 12 a second with one acknowledgement each, and stops once", async () => {
    const probes = await startProbeWindows(desktop.display, [{ title: "share probe", width: 400, height: 300, class: "SharePr", colour: 0x3366ff }]);
    try {
      await stack.app.evalIn("main", instrument(false));
      const names = await openPicker();
      expect(names.some((n) => n.startsWith("Screen: "))).toBe(true);
      expect(names.some((n) => n.endsWith(" — share probe"))).toBe(true);
      for (const size of SCREEN_SIZES) {
        await resizeMain(stack.display, stack.app, size);
        await saveMainScreen(stack.display, stack.app, "share-picker");
      }
      await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);
      await stack.app.evalIn("main", `[...document.querySelectorAll("label.share-source")].find((l) => l.textContent.startsWith("Screen: ")).querySelector("input").click(); return true;`);
      await stack.app.waitIn("main", click("Share"), "Share", 10_000);
      await stack.app.waitIn("main", `return !!document.querySelector("[data-share-preview]")`, "the preview", 30_000);
      const before = await stack.app.evalIn<{ acks: number; draws: number }>("main", `return { ...window.__share }`);
      // The frames painted over five seconds give the rate.
      await new Promise((r) => setTimeout(r, 5000));
      const after = await stack.app.evalIn<{ acks: number; draws: number; starts: number }>("main", `return { ...window.__share }`);
      const rate = (after.draws - before.draws) / 5;
      console.log(`share preview: ${rate.toFixed(1)} frames a second`);
      expect(rate).toBeGreaterThan(4);
      expect(rate).toBeLessThanOrEqual(13);
      // One acknowledgement per painted frame, plus the starting credit.
      expect(after.acks).toBe(after.draws + 1);
      await saveMainScreen(stack.display, stack.app, "share-preview");
      await stack.app.waitIn("main", click("Stop the preview"), "stopping", 10_000);
      await stack.app.waitIn("main", `return window.__share.stops >= 1`, "the stop", 30_000);
      // Stopped: a second stop, or a capture started again, would follow soon.
      await new Promise((r) => setTimeout(r, 1500));
      const end = await stack.app.evalIn<{ stops: number; starts: number }>("main", `return { ...window.__share }`);
      expect(end).toMatchObject({ stops: 1, starts: 1 });
    } finally {
      probes.stop();
    }
  }, 120_000);

  it("gives up when no frame comes within 15 seconds, says so and stops the capture", async () => {
    await stack.app.evalIn("main", instrument(true));
    await openPicker();
    await stack.app.evalIn("main", `[...document.querySelectorAll("label.share-source")][0].querySelector("input").click(); return true;`);
    await stack.app.waitIn("main", click("Share"), "Share", 10_000);
    const started = Date.now();
    await stack.app.waitIn("main", `return document.body.innerText.includes("Screen capture did not start. Allow screen recording for Vorpin in system settings.")`, "the time-out text", 40_000);
    expect(Date.now() - started).toBeGreaterThan(13_000);
    const counts = await stack.app.evalIn<{ stops: number; acks: number }>("main", `return { ...window.__share }`);
    expect(counts).toMatchObject({ stops: 1, acks: 0 });
  }, 90_000);
});

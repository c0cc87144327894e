// The call room's layout in Chromium against the stand-in's room: the fitted
// grid, pinning and the speaker stage, a crowded room, the mini call's drag,
// and a call handed to its own window over the broadcast channel.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it as base } from "vitest";
import { until } from "./browser";
import { callPeople, crowd, joinCall, launchCallChromium, makeMeeting, ownIdentity, signInState, type Person, type SignInState } from "./callStack";
import { startSignInStack, type SignInStack } from "./signinStack";
import { askedScreen, saveScreenAs } from "./screens";

let stack: SignInStack;
let browser: Browser;
let states: SignInState<"olivia" | "mina">;
const STUDIO = "/p/5eed0a01";
const screens = process.env.VORPIN_SCREENS_DIR;
const NAMES = ["Ada Byron", "Ben Ode", "Chidi Eze", "Dana Roe", "Eli Park", "Fern Gale", "<b>x</b> Guest", "Hana Mori"];

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchCallChromium();
  const [olivia, mina] = await Promise.all([signInState(browser, stack, "olivia"), signInState(browser, stack, "mina")]);
  states = { olivia, mina };
}, 240_000);

type Crowd = Awaited<ReturnType<typeof crowd>>;

// Each test has pages of its own, and a crowd of its own, closed after it: a test that
// timed out and goes on running can only touch its own pages, and nothing it left (a
// call, a window size, a stored corner) reaches the next one.
const it = base.extend<Record<"olivia" | "mina", Person> & { crowdOf: (meetingId: string, names: readonly string[]) => Promise<Crowd> }>({
  ...callPeople(["olivia", "mina"], () => ({ browser, stack, states })),
  crowdOf: async ({}, use) => {
    const rooms: Crowd[] = [];
    try {
      await use(async (meetingId, names) => {
        const room = await crowd(browser, stack, meetingId, names);
        rooms.push(room);
        return room;
      });
    } finally {
      for (const room of rooms) await room.close().catch(() => undefined);
    }
  },
});

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

const tiles = (page: Page) => page.locator(".call-tile");
const leave = async (page: Page) => {
  const button = page.getByRole("button", { name: "Leave", exact: true });
  if (await button.isVisible().catch(() => false)) await button.click();
};

describe("the call room's stage", () => {
  it("fits seven camera tiles of a 1,200 x 700 stage into three columns without a scroll bar, pins and follows the speaker", async ({ olivia, crowdOf }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "Grid check" });
    await olivia.page.setViewportSize({ width: 1600, height: 1000 });
    await joinCall(olivia.page, `${STUDIO}/meetings/${m.id}`);
    await crowdOf(m.id, NAMES.slice(0, 6));
    await until("seven camera tiles with pictures", async () => (await olivia.page.locator(".call-tile video").evaluateAll(
      (vs) => vs.filter((v) => (v as HTMLVideoElement).videoWidth > 0).length)) === 7, 60_000);
    // The stage is made exactly 1,200 x 700. The grid takes the new size from its resize
    // observer, at the next frame: read at once, the tiles are still those of the old
    // stage. So the layout is read once it is the same two frames apart.
    await olivia.page.addStyleTag({ content: ".call-grid { flex: none !important; width: 1200px !important; height: 700px !important; }" });
    const layout = await until("the grid's layout for the new stage", () => olivia.page.evaluate(async () => {
      const read = () => {
        const grid = document.querySelector<HTMLElement>(".call-grid")!;
        const tiles = [...grid.querySelectorAll<HTMLElement>(".call-tile")];
        return JSON.stringify({
          stage: [grid.clientWidth, grid.clientHeight], columns: grid.dataset.columns,
          widths: tiles.map((t) => t.getBoundingClientRect().width), rows: new Set(tiles.map((t) => Math.round(t.getBoundingClientRect().top))).size,
          scrolls: grid.scrollHeight > grid.clientHeight || grid.classList.contains("scrolls"),
        });
      };
      const frame = () => new Promise((done) => requestAnimationFrame(done));
      const before = read();
      await frame();
      await frame();
      return before === read() ? JSON.parse(before) as { stage: number[]; columns: string; widths: number[]; rows: number; scrolls: boolean } : null;
    }), 20_000);
    expect(layout).toEqual({ stage: [1200, 700], columns: "3", widths: Array(7).fill(391), rows: 3, scrolls: false });
    await askedScreen(olivia.page, "call-grid-7-1600");

    // Pinning puts that person in the middle with the others in a strip; unpinning brings the grid back.
    const ada = olivia.page.locator(".call-tile", { hasText: "Ada Byron" }).first();
    await ada.hover();
    await olivia.page.getByRole("button", { name: "Pin Ada Byron" }).click();
    await olivia.page.locator(".call-main-tile .call-tile", { hasText: "Ada Byron" }).waitFor({ timeout: 10_000 });
    expect(await olivia.page.locator(".call-strip .call-tile").count()).toBe(6);
    await olivia.page.locator(".call-main-tile .call-tile").hover();
    await olivia.page.getByRole("button", { name: "Fill the window" }).click();
    await olivia.page.getByRole("button", { name: "Show everyone again (Esc)" }).waitFor();
    await olivia.page.keyboard.press("Escape");
    await olivia.page.locator(".call-strip").waitFor();
    await olivia.page.locator(".call-main-tile .call-tile").hover();
    await olivia.page.getByRole("button", { name: "Unpin Ada Byron" }).click();
    await olivia.page.locator(".call-grid").waitFor({ timeout: 10_000 });

    // The speaker layout puts a remote person in the middle (nobody speaks: the first of them).
    await olivia.page.getByRole("button", { name: "More" }).click();
    await olivia.page.getByRole("radio", { name: "Speaker" }).check();
    await olivia.page.locator(".call-main-tile .call-tile", { hasText: "Ada Byron" }).waitFor({ timeout: 10_000 });
    await olivia.page.getByRole("radio", { name: "Grid" }).check();
    await olivia.page.getByRole("button", { name: "More" }).click();
  }, 180_000);

  it("shows nine people, a guest's name as typed, and the people list", async ({ olivia, crowdOf }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "Studio all-hands" });
    await joinCall(olivia.page, `${STUDIO}/meetings/${m.id}`);
    await crowdOf(m.id, NAMES);
    await until("nine tiles", async () => (await tiles(olivia.page).count()) === 9, 60_000);
    await until("pictures in the tiles", async () => (await olivia.page.locator(".call-tile video").evaluateAll(
      (vs) => vs.filter((v) => (v as HTMLVideoElement).videoWidth > 0).length)) >= 9, 60_000);
    // Typed markup is only text.
    expect(await olivia.page.locator(".call-tile b").count()).toBe(0);
    await olivia.page.locator(".call-tile-label", { hasText: "<b>x</b> Guest" }).waitFor();
    await askedScreen(olivia.page, "call-room-9-1280");
    if (screens) {
      await olivia.page.setViewportSize({ width: 800, height: 600 });
      await until("the narrow grid", async () => (await olivia.page.locator(".call-grid").getAttribute("data-columns")) !== null, 10_000);
      await saveScreenAs(olivia.page, `${screens}/call-room-9-800.png`);
      await olivia.page.setViewportSize({ width: 1280, height: 840 });
    }
    await olivia.page.getByRole("button", { name: "9 people" }).click();
    const list = olivia.page.getByRole("complementary", { name: "People" });
    await list.getByText("<b>x</b> Guest").waitFor();
    expect(await list.locator("b").count()).toBe(0);
    await askedScreen(olivia.page, "call-room-people-1280");
    await list.getByRole("button", { name: "Close" }).click();
  }, 180_000);
});

describe("the mini call", () => {
  it("can be dragged, stays inside the window and snaps to the nearest corner, which it keeps", async ({ olivia }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "Walk and talk" });
    await joinCall(olivia.page, `${STUDIO}/meetings/${m.id}`);
    await olivia.page.evaluate((path) => {
      history.pushState(null, "", path);
      dispatchEvent(new PopStateEvent("popstate"));
    }, `${STUDIO}/home`);
    const mini = olivia.page.getByRole("complementary", { name: "Call: Walk and talk" });
    await mini.waitFor({ timeout: 30_000 });
    await until("the mini call in its corner", async () => ((await mini.boundingBox())?.x ?? 0) > 900, 10_000);
    await askedScreen(olivia.page, "mini-call-1280");
    const box = (await mini.boundingBox())!;
    expect(box.width).toBe(300);
    // Dragged far beyond the top left, it stays inside the window while dragging.
    await olivia.page.mouse.move(box.x + 40, box.y + 40);
    await olivia.page.mouse.down();
    await olivia.page.mouse.move(box.x - 200, box.y - 100, { steps: 8 });
    await olivia.page.mouse.move(-400, -400, { steps: 8 });
    const dragging = (await mini.boundingBox())!;
    expect(dragging.x).toBeGreaterThanOrEqual(0);
    expect(dragging.y).toBeGreaterThanOrEqual(0);
    await olivia.page.mouse.up();
    await until("the top left corner", async () => {
      const b = await mini.boundingBox();
      return b && b.x === 16 && b.y === 88;
    }, 10_000);
    expect(await olivia.page.evaluate(() => localStorage.getItem("vorpin.minicall.corner"))).toBe("tl");
    await olivia.page.setViewportSize({ width: 800, height: 600 });
    await until("the mini call in the smaller window's corner", async () => (await mini.boundingBox())?.y === 88, 10_000);
    await askedScreen(olivia.page, "mini-call-800");
    // Below 768 px it is 200 px wide, 10 px from the edges.
    await olivia.page.setViewportSize({ width: 700, height: 600 });
    await until("the narrow mini call", async () => {
      const b = await mini.boundingBox();
      return b && b.width === 200 && b.x === 10 && b.y === 74;
    }, 10_000);
    await askedScreen(olivia.page, "mini-call-700");
    await mini.getByRole("button", { name: "Leave the call" }).click();
  }, 120_000);
});

describe("handing a call to its own window", () => {
  it("joins the window before the source leaves, never shows the person twice or missing, and ignores strangers' joined messages", async ({ olivia, mina }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "Hand-over" });
    const path = `${STUDIO}/meetings/${m.id}`;
    await Promise.all([joinCall(olivia.page, path), joinCall(mina.page, path)]);
    const source = await ownIdentity(olivia.page);
    const account = source.split("~")[0]!;
    // Joined messages that are not from Olivia's own call window are ignored: the call stays.
    await olivia.page.evaluate(() => {
      (window as unknown as { open: () => unknown }).open = () => ({});
    });
    await olivia.page.getByRole("button", { name: "Open the call in its own window" }).click();
    const stranger = await olivia.context.newPage();
    await stranger.goto(stack.webOrigin + "/");
    await stranger.evaluate(([meeting, account, own]) => {
      const c = new BroadcastChannel("vorpin-call");
      const base = { joined: meeting, account, device: crypto.randomUUID(), mediaReady: true, microphone: true };
      c.postMessage({ ...base, account: crypto.randomUUID() });
      c.postMessage({ ...base, joined: crypto.randomUUID() });
      c.postMessage({ ...base, device: own });
      c.postMessage({ ...base, mediaReady: false });
      c.close();
    }, [m.id, account, source.split("~")[1]!] as const);
    await olivia.page.waitForTimeout(1500);
    expect(await olivia.page.locator(".call-room").count()).toBe(1);
    await stranger.close();

    // The real pop-up: it joins, says its media is ready, and only then the source lets go.
    // Olivia in Mina's participant list, sampled all along once she is back.
    await mina.page.getByRole("button", { name: "People" }).click();
    const inList = (page: Page) => page.evaluate(() => [...document.querySelectorAll('aside[aria-label="People"] .call-people-list:first-of-type li')]
      .filter((li) => li.textContent?.includes("Olivia Hart")).length);
    await olivia.page.reload();
    await until("Olivia gone from Mina's list", async () => (await inList(mina.page)) === 0, 30_000);
    await joinCall(olivia.page, path);
    await until("Olivia in Mina's list", async () => (await inList(mina.page)) === 1, 30_000);
    await mina.page.evaluate(() => {
      const seen: number[] = [];
      (globalThis as unknown as { seen: number[] }).seen = seen;
      setInterval(() => seen.push([...document.querySelectorAll('aside[aria-label="People"] .call-people-list:first-of-type li')]
        .filter((li) => li.textContent?.includes("Olivia Hart")).length), 50);
    });

    const popup = olivia.context.waitForEvent("page");
    await olivia.page.getByRole("button", { name: "Open the call in its own window" }).click();
    const callWindow = await popup;
    await callWindow.locator(".call-room").waitFor({ timeout: 60_000 });
    await until("the source has let go", async () => (await olivia.page.locator(".call-room").count()) === 0, 60_000);
    await until("Olivia once at Mina's", async () => (await inList(mina.page)) === 1, 30_000);
    await mina.page.waitForTimeout(1500);
    const seen = await mina.page.evaluate(() => (globalThis as unknown as { seen: number[] }).seen);
    const after = seen.slice(seen.lastIndexOf(2) + 1);
    expect(Math.min(...seen)).toBeGreaterThanOrEqual(1);
    expect(after.length).toBeGreaterThan(0);
    expect(after.every((n) => n === 1)).toBe(true);
    expect(await callWindow.evaluate(() => window.name)).toBe(`vorpin-call-${m.id}`);
    await askedScreen(callWindow, "call-window-1040");
    await leave(callWindow);
    await leave(mina.page);
  }, 240_000);
});

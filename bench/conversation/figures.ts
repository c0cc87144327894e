// Conversation view figures, from the real client (its sources on Vite's dev server with
// development React; with --production the built client, as the shell ships it) in
// Debian's Chromium against the stand-in:
//   - a 2,000-message chat opened straight after a page load: message requests and messages received;
//   - opening a cached chat of 10,000 messages against one of 100 (median of N);
//   - the longest main-thread task while scrolling back through 2,000 rendered messages (by
//     the page's long-task observer, and in CPU time from a trace of the main thread);
//   - how far the reading position moves when an older page goes in above.
import { writeFileSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";
import { appPage, signInApp, startAppStack } from "../../web/e2e/appStack";
import { launchChromium, until } from "../../web/e2e/browser";
import { startSignInStack, type SignInStack } from "../../web/e2e/signinStack";
import { signedInPage } from "../../web/e2e/taskPageSession";
import { controlCalls, MINA } from "../../web/e2e/standInCalls";
import { describeMainThread, watchMainThread } from "../lib/mainThread";

const runs = Number(process.env.VORPIN_BENCH_RUNS ?? 5);
const production = process.env.VORPIN_BENCH_PRODUCTION === "1";
let stack: SignInStack;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const control = controlCalls(() => stack.service);

async function chat(count: number): Promise<string> {
  const { id } = await control<{ id: string }>("POST", "/chat/conversations", { workspace: "studio", kind: "group", name: `Bench ${count}`, members: ["mina", "olivia"] });
  for (let done = 0; done < count; done += 5_000) {
    await control("POST", "/chat/messages", { conversation: id, author: "olivia", count: Math.min(5_000, count - done) });
  }
  return id;
}

const chatPath = (cid: string) => `/p/5eed0a01/chat/${cid}`;

async function ready(): Promise<void> {
  await until("the chat", async () => (await page.locator(".conversation-view").getAttribute("data-state")) === "ready", 60_000);
}

/** Moves inside the client, as a click on a chat does, and times it to the newest message drawn. */
async function openInPlace(cid: string, newest: string): Promise<number> {
  await page.evaluate((path) => {
    history.pushState(null, "", path);
    dispatchEvent(new PopStateEvent("popstate"));
  }, "/p/5eed0a01/tasks");
  await page.locator(".conversation-view").waitFor({ state: "detached", timeout: 30_000 });
  return page.evaluate(([path, text]) => new Promise<number>((done) => {
    const started = performance.now();
    history.pushState(null, "", path);
    dispatchEvent(new PopStateEvent("popstate"));
    const look = () => {
      const view = document.querySelector(".conversation-view");
      const shown = view?.getAttribute("data-state") === "ready" &&
        [...document.querySelectorAll("[data-seq]")].some((r) => r.textContent?.includes(text!));
      if (shown) done(performance.now() - started);
      else requestAnimationFrame(look);
    };
    look();
  }), [chatPath(cid), newest] as const);
}

const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)]!;

beforeAll(async () => {
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 840 } });
  if (production) {
    // The built client (VORPIN_WEB_BUILD, build/web), signed in by Mina's mailed link.
    stack = await startSignInStack();
    page = await signedInPage(stack, context, undefined, MINA.email);
  } else {
    const dev = await startAppStack("conversation bench");
    stack = dev;
    page = await appPage(context);
    await signInApp(page, dev, MINA);
  }
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

it("prints the conversation view's figures", async () => {
  const out: string[] = [];
  const line = (label: string, value: string) => {
    out.push(`conversation: ${label.padEnd(62)} ${value}`);
    if (process.env.VORPIN_BENCH_PROGRESS) process.stderr.write(out.at(-1) + "\n");
  };

  // A page load straight into a 2,000-message chat.
  const big = await chat(2_000);
  const asked: { url: string; messages: number }[] = [];
  page.on("response", async (r) => {
    const url = r.url();
    if (!url.includes(`/conversations/${big}/messages`) || r.request().method() !== "GET") return;
    const body = await r.json().catch(() => null) as { messages?: unknown[] } | null;
    asked.push({ url, messages: body?.messages?.length ?? 0 });
  });
  await page.goto(stack.webOrigin + chatPath(big));
  await ready();
  await page.waitForTimeout(4_000); // catch-up and the connected event have had their turn
  line("2,000-message chat after a page load: message requests", String(asked.length));
  line("2,000-message chat after a page load: messages received", `${asked.reduce((n, a) => n + a.messages, 0)} of 2,000`);
  if (process.env.VORPIN_BENCH_PROGRESS) process.stderr.write(asked.map((a) => `  ${a.url.replace(/^.*\/messages/, "messages")} -> ${a.messages}`).join("\n") + "\n");
  page.removeAllListeners("response");

  // Opening a cached chat: each is opened once first, so the device holds it.
  const small = await chat(100);
  const large = await chat(10_000);
  const times: Record<string, number[]> = { small: [], large: [] };
  for (const [key, cid, newest] of [["small", small, "Message 100"], ["large", large, "Message 10000"]] as const) {
    await page.goto(stack.webOrigin + chatPath(cid));
    await ready();
    await page.waitForTimeout(1_000);
    await openInPlace(cid, newest);
    for (let i = 0; i < runs; i++) times[key]!.push(await openInPlace(cid, newest));
  }
  const [s, l] = [median(times.small!), median(times.large!)];
  line("open a cached chat of 100 messages", `${s.toFixed(1)} ms (median of ${runs})`);
  line("open a cached chat of 10,000 messages", `${l.toFixed(1)} ms (median of ${runs})`);
  line("ratio 10,000 / 100", (l / s).toFixed(2));

  // Scrolling back through 2,000 messages of the large chat, wheel step by wheel step.
  const list = page.getByTestId("message-list");
  // VORPIN_BENCH_PROFILE=FILE: a CPU profile of the scroll, to find what the long tasks are made of.
  const profiling = process.env.VORPIN_BENCH_PROFILE ? await page.context().newCDPSession(page) : null;
  if (profiling) {
    await profiling.send("Profiler.enable");
    await profiling.send("Profiler.start");
  }
  // VORPIN_BENCH_TRACE=FILE keeps a fuller trace of the scroll (layout, paint, scripts), to find what each long task holds.
  const keep = process.env.VORPIN_BENCH_TRACE;
  const { result: scrolled, figures } = await watchMainThread(page, () =>
    // Programmatic steps of 600 px a frame: as fast as a flung wheel, and the same on every machine.
    list.evaluate((el, goal) => new Promise<{ top: number; frames: number[] }>((done) => {
      const started = performance.now();
      const frames: number[] = [];
      let last = started;
      const topSeq = () => {
        const b = el.getBoundingClientRect();
        const row = [...el.querySelectorAll<HTMLElement>("[data-seq]")].find((r) => r.getBoundingClientRect().bottom > b.top + 1);
        return row ? Number(row.dataset.seq) : Infinity;
      };
      const step = (now = performance.now()) => {
        frames.push(now - last);
        last = now;
        el.scrollTop -= 600;
        const top = topSeq();
        if (top <= goal || performance.now() - started > 180_000) done({ top, frames: frames.slice(1) });
        else requestAnimationFrame(step);
      };
      step();
    }), 10_000 - 2_000), {
    ...(keep ? { categories: "devtools.timeline,disabled-by-default-devtools.timeline,toplevel,v8.execute,blink.user_timing", keep: (events) => writeFileSync(keep, JSON.stringify(events)) } : {}),
  });
  if (profiling) {
    const { profile } = await profiling.send("Profiler.stop");
    writeFileSync(process.env.VORPIN_BENCH_PROFILE!, JSON.stringify(profile));
    await profiling.detach();
  }
  const sortedFrames = [...scrolled.frames].sort((a, b) => a - b);
  line("scroll back through 2,000 messages: longest main-thread task", `${describeMainThread(figures)} (reached #${scrolled.top})`);
  line("scroll back through 2,000 messages: frames, mean and 95th percentile",
    `${scrolled.frames.length} frames, ${(scrolled.frames.reduce((a, b) => a + b, 0) / Math.max(1, scrolled.frames.length)).toFixed(1)} ms, ${(sortedFrames[Math.floor(sortedFrames.length * 0.95)] ?? 0).toFixed(1)} ms`);

  // The drift: the row at the top before an older page goes in, and where it is after.
  const drifts: number[] = [];
  let olderAsked = 0;
  page.on("request", (r) => r.url().includes(`/conversations/${large}/messages`) && r.url().includes("before_seq") && olderAsked++);
  for (let i = 0; i < runs; i++) {
    // Settle first, so that no page asked for earlier lands while the row is being read.
    await page.waitForTimeout(1_000);
    const asked = olderAsked;
    await list.evaluate((el) => (el.scrollTop = 0));
    await page.waitForTimeout(50);
    const before = await list.evaluate((el) => {
      const b = el.getBoundingClientRect();
      const row = [...el.querySelectorAll<HTMLElement>("[data-seq]")].find((r) => r.getBoundingClientRect().bottom > b.top + 1);
      return row ? { seq: row.dataset.seq!, y: row.getBoundingClientRect().top } : null;
    });
    if (!before) continue;
    const grew = await until("an older page", async () => olderAsked > asked, 10_000).then(() => true, () => false);
    if (!grew) continue;
    await page.waitForTimeout(800);
    const after = await list.evaluate((el, seq) => el.querySelector<HTMLElement>(`[data-seq="${seq}"]`)?.getBoundingClientRect().top ?? NaN, before.seq);
    drifts.push(Math.abs(after - before.y));
  }
  line("drift of the reading position when older messages go in above", `${drifts.length ? Math.max(...drifts).toFixed(1) : "-"} px at most over ${drifts.length} pages`);
  process.stdout.write(out.join("\n") + "\n");
});

// Scrolling figures inside the shell (the web test shell: the product's built client
// embedded, WebKitGTK) under Xvfb, signed in for real against the stand-in:
//   - scrolling back through 2,000 messages of a 10,000-message chat;
//   - scrolling through a list of 5,000 tasks from top to bottom;
// each in programmatic steps of 600 px a frame, as the Chromium benchmarks scroll.
// WebKit has no long-task observer: the longest task is read off a clock that should
// tick every 4 ms (its longest gap, less the 4 ms) and off the longest gap between
// painted frames. Both are wall time: on a loaded machine they also hold the time
// the page waited for a core; the CPU time of the page's main thread over the
// scroll (from /proc, per frame) is not.
import { readdirSync, readFileSync } from "node:fs";
import { beforeAll, it } from "vitest";
import { useDesktop } from "../../desktop/tests/integration/fixture";
import { resizeMain, SCREEN_SIZES } from "../../desktop/tests/integration/screens";
import { asPerson, controlStandIn, signInShell, startSignInStack, type SignInStack } from "../../desktop/tests/integration/shell_sign_in";

const STUDIO = "5eed0a01";
const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
let chat: string;

const control = <T = unknown>(method: string, path: string, body?: unknown) => controlStandIn<T>(stack.standIn, method, path, body);

const asMe = <T>(method: string, path: string, body?: unknown) => asPerson<T>(stack.app, stack.standIn.apiOrigin, method, path, body);

interface Scrolled {
  frames: number;
  longestGap: number;
  gapsOver50: number;
  longestTask: number;
  reached: string;
}

/**
 * Page-side: scrolls `selector` by `by` px a frame until `finished(el)` (a function's
 * text) says so, with the 4 ms clock running; leaves its figures in window.__scrolled.
 */
function scrollScript(selector: string, by: number, finished: string): string {
  return `
  window.__scrolled = null;
  const el = document.querySelector(${JSON.stringify(selector)});
  const finished = ${finished};
  let longestTask = 0;
  let tick = performance.now();
  const clock = setInterval(() => {
    const now = performance.now();
    longestTask = Math.max(longestTask, now - tick - 4);
    tick = now;
  }, 4);
  let last = null;
  let frames = 0;
  let longestGap = 0;
  let gapsOver50 = 0;
  const started = performance.now();
  const step = (t) => {
    if (last !== null) {
      longestGap = Math.max(longestGap, t - last);
      if (t - last > 50) gapsOver50++;
    }
    last = t;
    frames++;
    el.scrollTop += ${by};
    const reached = finished(el);
    if (reached !== null || performance.now() - started > 300000) {
      clearInterval(clock);
      window.__scrolled = { frames, longestGap, gapsOver50, longestTask, reached: String(reached) };
    } else requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  return true;`;
}

// Clock ticks per second of /proc's times (the kernel's USER_HZ).
const TICK_MS = 10;

/** The main threads' CPU time (ms) of the shell's web processes, by pid: they share the shell's process group. */
function webProcessCpu(): Map<number, number> {
  const group = stack.app.process.pid!;
  const out = new Map<number, number>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/task/${name}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const comm = stat.slice(stat.indexOf("(") + 1, close);
      const fields = stat.slice(close + 2).split(" ");
      // After the name: state, ppid, pgrp, ..., utime (the 14th field of the line), stime (15th).
      if (!comm.startsWith("WebKitWebProces") || Number(fields[2]) !== group) continue;
      out.set(Number(name), (Number(fields[11]) + Number(fields[12])) * TICK_MS);
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

async function scroll(selector: string, by: number, finished: string): Promise<Scrolled & { cpuMs: number }> {
  const before = webProcessCpu();
  await stack.app.evalIn("main", scrollScript(selector, by, finished));
  const scrolled = await stack.app.waitIn<Scrolled>("main", `return window.__scrolled`, "the scroll to finish", 600_000);
  // The page's process is the one that worked.
  let cpuMs = 0;
  for (const [pid, ms] of webProcessCpu()) cpuMs = Math.max(cpuMs, ms - (before.get(pid) ?? 0));
  return { ...scrolled, cpuMs };
}

/** Waits until `script` gives the same number for 2 s running. */
async function settled(script: string, what: string): Promise<void> {
  let last = NaN;
  let since = Date.now();
  await stack.app.waitIn("main", "return true", what);
  for (;;) {
    const now = await stack.app.evalIn<number>("main", script);
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since >= 2_000 && now > 0) return;
    await new Promise((r) => setTimeout(r, 200));
  }
}

const describe = (s: Scrolled & { cpuMs: number }) =>
  `longest task ${s.longestTask.toFixed(0)} ms; longest gap between frames ${s.longestGap.toFixed(0)} ms (${s.gapsOver50} over 50 ms) over ${s.frames} frames; ` +
  `main thread's CPU ${s.cpuMs.toLocaleString("en")} ms, ${(s.cpuMs / Math.max(1, s.frames)).toFixed(1)} ms a frame`;

beforeAll(async () => {
  stack = await startSignInStack(desktop);
  await signInShell(stack);
  const answer = (await asMe<{ id?: string; me?: { id: string } }>("GET", "/me")).body;
  const me = answer.id ?? answer.me!.id;
  // The welcome question answered, so that no dialog covers the screens.
  await asMe("PATCH", "/me", { product_news: false });
  await asMe("POST", "/invites/demo-invite-studio-open/accept");
  chat = (await control<{ id: string }>("POST", "/chat/conversations", { workspace: "studio", kind: "group", name: "Bench 10,000", members: [me, "olivia"] })).id;
  for (let done = 0; done < 10_000; done += 5_000) await control("POST", "/chat/messages", { conversation: chat, author: "olivia", count: 5_000 });
  await control("POST", "/tasks/seed", { workspace: "studio", count: 5_000, title: "Bench task {n} of the plan" });
  await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);
}, 300_000);

it("prints the shell's scrolling figures", async () => {
  const out: string[] = [];
  const line = (label: string, value: string) => out.push(`shell scroll: ${label.padEnd(44)} ${value}`);

  // The chat, at its newest message, with its first pages in.
  await stack.app.evalIn("main", `location.assign("/p/${STUDIO}/chat/${chat}"); return true;`);
  await stack.app.waitIn("main", `return document.querySelector(".conversation-view")?.getAttribute("data-state") === "ready"`, "the conversation", 120_000);
  await settled(`return document.querySelectorAll("[data-seq]").length`, "the newest messages drawn");
  const messages = await scroll('[data-testid="message-list"]', -600, `(el) => {
    const b = el.getBoundingClientRect();
    const row = [...el.querySelectorAll("[data-seq]")].find((r) => r.getBoundingClientRect().bottom > b.top + 1);
    const seq = row ? Number(row.dataset.seq) : Infinity;
    return seq <= 8000 ? "#" + seq : null;
  }`);
  line("scroll back through 2,000 messages", `${describe(messages)} (reached ${messages.reached})`);

  // The task list of Main, past the work-style question, with the whole list in.
  const tasks = `/p/${STUDIO}/tasks?scope=main&view=list`;
  await stack.app.evalIn("main", `location.assign(${JSON.stringify(tasks)}); return true;`);
  await stack.app.waitIn("main", `return !!document.querySelector('[role="toolbar"][aria-label="Task toolbar"]')`, "the task page", 120_000);
  const asked = await stack.app.evalIn<boolean>("main", `
    const use = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === "Use this");
    use?.click();
    return !!use;`);
  if (asked) {
    await new Promise((r) => setTimeout(r, 1_000));
    await stack.app.evalIn("main", `location.assign(${JSON.stringify(tasks)}); return true;`);
  }
  await stack.app.waitIn("main", `return !!document.querySelector(".task-row")`, "the task rows", 120_000);
  await settled(`return document.querySelector(".task-list-inner")?.clientHeight ?? 0`, "the whole list in");
  const list = await scroll(".task-list-scroll", 600, `(el) => (el.scrollTop + el.clientHeight >= el.scrollHeight - 1 ? "the end" : null)`);
  line("scroll through the list of 5,000 tasks and more", `${describe(list)} (reached ${list.reached})`);
  process.stdout.write(out.join("\n") + "\n");
});

// A two-person call at 640 x 360 inside the shell (its call engine, test tone and
// picture) beside the same call in Chromium app mode (the web client, Chromium's fake
// devices), each with a Chromium participant of the stand-in's room: the processor
// time per second of each client's whole process tree while the call runs, and the
// time from "Join" to the first painted picture of the other participant.
// Prints figures only.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { it } from "vitest";
import { chromiumPath, launchChromium } from "../../test-support/chromium";
import { until } from "../../test-support/until";
import { joinAsParticipant } from "../../desktop/tests/integration/call_participant";
import { useDesktop } from "../../desktop/tests/integration/fixture";
import { asPerson, signInShell, startSignInStack, WEB, type SignInStack } from "../../desktop/tests/integration/shell_sign_in";

const desktop = useDesktop({ windowManager: true });
const JOINS = 5;
const WINDOW_S = 15;

// Processor seconds of a process and everything below it.
function treeSeconds(root: number): number {
  const parent = new Map<number, number>();
  const ticks = new Map<number, number>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(name), Number(f[1]));
      ticks.set(Number(name), Number(f[11]) + Number(f[12]));
    } catch {
      // gone meanwhile
    }
  }
  const mine = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of parent) if (!mine.has(pid) && mine.has(ppid)) (mine.add(pid), (grew = true));
  }
  let sum = 0;
  for (const pid of mine) sum += ticks.get(pid) ?? 0;
  return sum / 100;
}

async function cpuPerSecond(root: number): Promise<number> {
  const a = treeSeconds(root);
  const t0 = performance.now();
  await new Promise((r) => setTimeout(r, WINDOW_S * 1000));
  return ((treeSeconds(root) - a) * 1000) / ((performance.now() - t0) / 1000);
}

// In the page: press Join (camera on) and time it to the first picture of `other`.
const joinToFirstFrame = (other: string) => `
  const cam = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === "Camera")?.querySelector("input");
  if (cam && !cam.checked) cam.click();
  const join = [...document.querySelectorAll("button")].find((b) => /^(Join the meeting|Rejoin)$/.test(b.textContent.trim()));
  if (!join) throw new Error("no Join button");
  const t0 = performance.now();
  join.click();
  for (;;) {
    const v = document.querySelector('.call-tile[data-identity="${other}"] video');
    if (v && v.videoWidth > 0) return performance.now() - t0;
    if (performance.now() - t0 > 60000) throw new Error("no picture within 60 s");
    await new Promise((r) => requestAnimationFrame(r));
  }`;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const span = (xs: number[]) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;

it("prints the figures of a call in the shell and in Chromium app mode", async () => {
  const stack: SignInStack = await startSignInStack(desktop, { env: { VORPIN_TEST_MEDIA_SOURCES: "1" } });
  await signInShell(stack);
  await asPerson(stack.app, stack.standIn.apiOrigin, "POST", "/invites/demo-invite-studio-open/accept");
  const me = (await asPerson<{ id: string }>(stack.app, stack.standIn.apiOrigin, "GET", "/me")).body.id;
  const control = async <T>(path: string, body: unknown): Promise<T> =>
    (await (await fetch(`${stack.standIn.controlOrigin}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })).json()) as T;
  const { meeting } = await control<{ meeting: { id: string } }>("/meetings", { workspace: "studio", creator: "olivia", invite: [me], title: "Bench", live: true });
  const participants = await launchChromium({ fakeMedia: true, autoplay: true });
  const other = await joinAsParticipant(participants, `${stack.standIn.controlOrigin}/media/rooms`, await control("/media/grant", { room: meeting.id, name: "Other" }));
  const path = `/p/5eed0a01/meetings/${meeting.id}`;
  const out: string[] = [];
  try {
    // The shell.
    const main = (script: string) => stack.app.evalIn<number>("main", script);
    const open = async () => {
      await main(`history.pushState(null, "", ${JSON.stringify(path)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
      await stack.app.waitIn("main", `return [...document.querySelectorAll("button")].some((b) => /^(Join the meeting|Rejoin)$/.test(b.textContent.trim()))`, "the Join button", 60_000);
    };
    const leave = async () => {
      await main(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Leave").click(); return true;`);
      await stack.app.waitIn("main", `return !document.querySelector(".call-room")`, "the call to end", 30_000);
    };
    const shellJoins: number[] = [];
    for (let i = 0; i < JOINS; i++) {
      await open();
      shellJoins.push(await main(joinToFirstFrame(other.identity)));
      if (i < JOINS - 1) await leave();
    }
    const shellCpu = await cpuPerSecond(stack.app.process.pid!);
    await leave();
    out.push(`call in the shell: join to the first remote picture     ${median(shellJoins).toFixed(0)} ms median, ${span(shellJoins)} ms (${JOINS} joins)`);
    out.push(`call in the shell: processor time per second of call    ${shellCpu.toFixed(0)} ms (shell and its web processes, 640x360 both ways)`);

    // Chromium app mode, signed in as the meeting's creator.
    const dir = mkdtempSync(join(tmpdir(), "vorpin-bench-app-"));
    let context: BrowserContext | null = null;
    try {
      context = await chromium.launchPersistentContext(dir, {
        executablePath: chromiumPath, headless: false, viewport: null,
        args: [`--app=${WEB.origin}/signin?next=%2F`, "--window-size=1280,840", "--no-sandbox", "--disable-background-networking",
          "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required"],
        env: { ...process.env, DISPLAY: desktop.display.name },
      });
      const page: Page = context.pages()[0] ?? (await context.waitForEvent("page"));
      await page.getByLabel("Your email").fill("olivia@vorpin.test", { timeout: 60_000 });
      await page.getByRole("button", { name: "Email me a link" }).click();
      const link = await until("the sign-in mail", async () => {
        const answer = await fetch(`${stack.standIn.controlOrigin}/mail?to=${encodeURIComponent("olivia@vorpin.test")}`);
        return ((await answer.json()) as { mail: { link: string }[] }).mail.at(-1)?.link;
      }, 60_000);
      await page.goto(link);
      await page.waitForURL((u) => u.pathname === "/", { timeout: 60_000 });
      await page.getByRole("dialog", { name: "Welcome to Vorpin" }).getByRole("button", { name: "Continue" }).click({ timeout: 10_000 }).catch(() => undefined);
      const appJoins: number[] = [];
      for (let i = 0; i < JOINS; i++) {
        await page.goto(WEB.origin + path);
        await page.getByRole("button", { name: /^(Join the meeting|Rejoin)$/ }).waitFor({ timeout: 60_000 });
        appJoins.push(await page.evaluate(`(async () => { ${joinToFirstFrame(other.identity)} })()`) as number);
        if (i < JOINS - 1) {
          await page.getByRole("button", { name: "Leave", exact: true }).click();
          await page.locator(".call-room").waitFor({ state: "detached", timeout: 30_000 });
        }
      }
      const root = readdirSync("/proc").map(Number).find((pid) => {
        try {
          const cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8");
          return cmd.includes(`--user-data-dir=${dir}`) && !cmd.includes("--type=");
        } catch {
          return false;
        }
      });
      if (!root) throw new Error("no Chromium process of the app window");
      const appCpu = await cpuPerSecond(root);
      out.push(`call in Chromium app mode: join to the first remote picture  ${median(appJoins).toFixed(0)} ms median, ${span(appJoins)} ms (${JOINS} joins)`);
      out.push(`call in Chromium app mode: processor time per second of call ${appCpu.toFixed(0)} ms (all its processes; it sends its camera as the web client does in a browser)`);
    } finally {
      await context?.close().catch(() => undefined);
      rmSync(dir, { recursive: true, force: true });
    }
  } finally {
    await other.close();
    await participants.close();
    for (const line of out) console.log(line);
  }
});

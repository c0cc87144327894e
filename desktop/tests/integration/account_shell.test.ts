// The account and billing screens in the shell, signed in for real against the
// stand-in: buying credits in the checkout window on the provider's checkout
// host (its real name over TLS), closing it unpaid, feedback without the native
// screenshot, the tones at their volumes and a silent test alert at volume 0,
// and every account tab on screen. Needs the namespace of scripts/netns.sh
// --host <checkout host> (test-all.sh sets it up).
import { execFile, spawn } from "node:child_process";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { sleep } from "./driver";
import { useDesktop } from "./fixture";
import { SCREEN_SIZES, drawn, saveMainScreen, screensDir, saveMainScreens } from "./screens";
import { approveInBrowser, controlStandIn, openShellSignIn, pressContinue, reloadWindow, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
let email: string;
const STUDIO = "/p/5eed0a01-harbor-lights-studio";
const CHECKOUT_TITLE = "Vorpin secure checkout \u00b7 Paystack";

const control = <T = unknown>(method: string, path: string, body?: unknown) => controlStandIn<T>(stack.standIn, method, path, body);

const go = (path: string) => stack.app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(path)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
const clickButton = (text: string) =>
  stack.app.waitIn(
    "main",
    `const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === ${JSON.stringify(text)} && !x.disabled);
     b?.click();
     return !!b;`,
    `the button ${text}`,
  );
// Money is written by the engine's own locale ("$10" or "$ 10").
const clickBuy = () =>
  stack.app.waitIn(
    "main",
    `const b = [...document.querySelectorAll("button")].find((x) => /^Buy 5,000 credits for \\$\\s?10$/.test(x.textContent.trim()) && !x.disabled);
     b?.click();
     return !!b;`,
    "the buy button",
  );
const shows = (text: string, what = text, timeoutMs = 60_000) =>
  stack.app.waitIn("main", `return document.body.innerText.includes(${JSON.stringify(text)})`, what, timeoutMs);

// The first welcome question of a new person clears the way; then `shown` is looked at.
const answered = (shown: string) => `const modal = document.querySelector('[aria-modal="true"]');
  const answer = modal && [...modal.querySelectorAll("button")].find((b) => ["Continue", "Use this"].includes(b.textContent.trim()));
  if (answer) answer.click();
  return !modal && (${shown});`;

async function screens(name: string): Promise<void> {
  await saveMainScreens(stack.display, stack.app, name);
}

function onDisplay(command: string, args: string[]): Promise<string> {
  return new Promise((resolve, reject) =>
    execFile(command, args, { env: { ...process.env, DISPLAY: stack.display.name } }, (e, out, err) => (e ? reject(new Error(err || e.message)) : resolve(out))),
  );
}

// The checkout windows the window manager lists, by their id in hexadecimal.
const checkoutWindowIds = async () =>
  (await onDisplay("wmctrl", ["-l"]).catch(() => ""))
    .split("\n")
    .filter((line) => line.includes(CHECKOUT_TITLE))
    .map((line) => line.split(/\s+/)[0]!);

/** Saves the checkout window at both sizes. */
async function checkoutScreens(id: string, label: string): Promise<void> {
  for (const size of SCREEN_SIZES) {
    await onDisplay("xdotool", ["windowsize", String(parseInt(id, 16)), String(size.width), String(size.height)]);
    await stack.app.waitIn(label, `return innerWidth === ${size.width} && innerHeight === ${size.height}`, "the checkout window resized", 15_000);
    await drawn(stack.app, label);
    const info = await onDisplay("xwininfo", ["-id", id]);
    const value = (key: string) => Number(new RegExp(`${key}:\\s+(-?\\d+)`).exec(info)?.[1]);
    const file = join(screensDir(), `shell-checkout-window-${value("Width")}x${value("Height")}.png`);
    await onDisplay("scrot", ["--overwrite", "-a", `${value("Absolute upper-left X")},${value("Absolute upper-left Y")},${value("Width")},${value("Height")}`, file]);
  }
}

// What the page did, recorded from inside it: the checkouts it opened, the shell's events, toasts and sounds.
const RECORD = `
  const w = window;
  if (!w.__recorded) {
    w.__recorded = { checkouts: [], events: [], toasts: [], played: [] };
    const r = w.__recorded;
    const fetch0 = w.fetch.bind(w);
    w.fetch = (input, init) => {
      const url = String(input && input.url ? input.url : input);
      if (url.endsWith("/open_checkout") && init && typeof init.body === "string") r.checkouts.push(JSON.parse(init.body));
      return fetch0(input, init);
    };
    const dispatch0 = w.__VORPIN__.dispatch;
    w.__VORPIN__.dispatch = (name, payload) => {
      r.events.push([name, payload]);
      return dispatch0(name, payload);
    };
    new MutationObserver(() => {
      for (const el of document.querySelectorAll(".toast")) if (el.textContent && r.toasts.at(-1) !== el.textContent) r.toasts.push(el.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    const play0 = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      const entry = { src: this.src, volume: this.volume, started: null, error: null };
      r.played.push(entry);
      const p = play0.call(this);
      p.then(() => (entry.started = true), (e) => ((entry.started = false), (entry.error = String(e))));
      return p;
    };
  }
  return true;`;
interface Recorded {
  checkouts: { id: string; project: string; kind: string; url: string }[];
  events: [string, unknown][];
  toasts: string[];
  played: { src: string; volume: number; started: boolean | null }[];
}
const recorded = () => stack.app.evalIn<Recorded>("main", "return window.__recorded;");
const checkoutEvents = async () =>
  (await recorded()).events.filter(([name]) => name === "desktop-checkout-closed").map(([, p]) => (typeof p === "string" ? JSON.parse(p) : p) as { id: string; returned: boolean });

beforeAll(async () => {
  if (!(process.env.VORPIN_TLS_HOSTS ?? "").includes("checkout"))
    throw new Error("run this file inside scripts/netns.sh --host <checkout host> (scripts/test-all.sh does)");
  stack = await startSignInStack(desktop, { checkoutTls: true });
  await openShellSignIn(stack.app);
  email = await approveInBrowser(stack, await pressContinue(stack));
  await stack.app.waitIn("main", `return location.pathname !== "/signin" && localStorage.getItem("vorpin.session")`, "the shell's sign-in");
  await go("/invite/demo-invite-studio-open");
  await clickButton("Join Harbor Lights Studio");
  await stack.app.waitIn("main", `return location.pathname === ${JSON.stringify(STUDIO + "/home")}`, "the joined workspace");
  await control("POST", "/billing/owner", { workspace: "studio", person: email });
  // The page learns its new role from a fresh load.
  await reloadWindow(stack.app, "main");
}, 300_000);

describe("plans and credits in the shell", () => {
  it("buys credits in the checkout window on the provider's page: one return, the window closes, the balance rises once", async () => {
    await go(STUDIO + "/settings?tab=plan");
    await stack.app.waitIn("main", answered("document.body.innerText.includes('5,000 to use')"), "the plan tab").catch(async (e) => {
      await saveMainScreen(stack.display, stack.app, "debug-plan");
      console.log("DEBUG", await stack.app.evalIn("main", "return location.href + ' ' + document.body.innerText.slice(0, 1500)"));
      throw e;
    });
    await stack.app.evalIn("main", RECORD);
    await screens("plan-and-credits");
    await clickBuy();
    const checkout = await until("the checkout", async () => (await recorded()).checkouts[0]);
    expect(checkout).toMatchObject({ project: "5eed0a01", kind: "credits" });
    expect(checkout.url).toMatch(/^https:\/\/checkout\.paystack\.com\/provider\/checkout\/[0-9a-f-]{36}$/);
    const label = "checkout-" + checkout.id;
    await shows("Secure checkout is open");
    await stack.app.waitIn(label, `return !!document.querySelector("button.pay")`, "the provider's page in the checkout window");
    const windowId = await until("the checkout window", async () => (await checkoutWindowIds())[0]);
    await checkoutScreens(windowId, label);
    await stack.app.evalIn(label, `document.querySelector("button.pay").click(); return true;`);
    await until("one result", async () => ((await checkoutEvents()).length > 0 ? true : undefined));
    await shows("5,000 credits added. Thank you.", "the thank-you");
    await shows("10,000 to use", "the new balance");
    await until("the checkout window to close", async () => ((await checkoutWindowIds()).length === 0 ? true : undefined));
    // The result, the thank-you and the closing are in: a second result or toast (a
    // close reported after the return, a second watch of the balance) would follow soon.
    await sleep(3000);
    expect(await checkoutEvents()).toEqual([{ id: checkout.id, returned: true }]);
    expect((await recorded()).toasts.filter((t) => t.includes("credits added"))).toEqual(["5,000 credits added. Thank you."]);
    await screens("plan-credits-added");
  }, 180_000);

  it("reports a checkout window closed unpaid as not returned, and changes nothing", async () => {
    await shows("10,000 to use", "the balance");
    const before = (await recorded()).checkouts.length;
    await clickBuy();
    const checkout = await until("the second checkout", async () => (await recorded()).checkouts[before]);
    await stack.app.waitIn("checkout-" + checkout.id, `return !!document.querySelector("button.pay")`, "the provider's page");
    const windowId = await until("the checkout window", async () => (await checkoutWindowIds())[0]);
    await onDisplay("wmctrl", ["-i", "-c", windowId]);
    await until("the closed result", async () => ((await checkoutEvents()).some((e) => e.id === checkout.id) ? true : undefined));
    expect((await checkoutEvents()).filter((e) => e.id === checkout.id)).toEqual([{ id: checkout.id, returned: false }]);
    await stack.app.waitIn("main", `return [...document.querySelectorAll("button")].some((b) => /^Buy 5,000 credits for \\$\\s?10$/.test(b.textContent.trim()))`, "the button back");
    // The page has taken the result: a balance it wrongly read as paid would show soon.
    await sleep(2500);
    expect(await stack.app.evalIn("main", `return document.body.innerText.includes("10,000 to use")`)).toBe(true);
    const sessions = (await control<{ sessions: { status: string }[] }>("GET", "/billing/sessions?workspace=studio")).sessions;
    expect(sessions.map((s) => s.status)).toEqual(["credited", "open"]);
  }, 120_000);
});

describe("feedback in the shell", () => {
  it("offers Send to Vorpin although the shell refuses its own screenshot, and sends the desktop version", async () => {
    await go("/account");
    await stack.app.waitIn("main", answered("!!document.querySelector('.account-button')"), "the account page");
    await stack.app.waitIn("main", `const b = location.pathname === "/account" && document.querySelector(".account-button"); b?.click(); return !!b;`, "the account button");
    await stack.app.waitIn(
      "main",
      `const item = [...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent.trim() === "Feedback"); item?.click(); return !!item;`,
      "the menu's Feedback",
    );
    // The capture has five seconds; on a busy machine it may run out, and the person retries.
    await stack.app.waitIn("main", `
      const panel = document.querySelector(".feedback-panel");
      if (!panel) return false;
      const retry = [...panel.querySelectorAll("button")].find((b) => b.textContent.trim() === "Retry screenshot");
      if (retry && !retry.disabled) retry.click();
      return panel.innerText.includes("Vorpin screenshot included automatically");`, "the in-page screenshot", 60_000).catch(async (e) => {
      console.log("PANEL", await stack.app.evalIn("main", `return document.querySelector(".feedback-panel")?.innerText ?? "no panel"`));
      await saveMainScreen(stack.display, stack.app, "debug-feedback");
      throw e;
    });
    await stack.app.evalIn(
      "main",
      `const area = document.querySelector(".feedback-panel textarea");
       const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
       set.call(area, "The shell sends its own version.");
       area.dispatchEvent(new Event("input", { bubbles: true }));
       return true;`,
    );
    await screens("feedback-panel");
    await clickButton("Send to Vorpin");
    await shows("Received by Vorpin");
    const [report] = (await control<{ reports: { client_version: string; diagnostics: { platform: string; build: string } }[] }>("GET", "/feedback")).reports;
    // The version the shell itself reports, asked as the page asks it.
    const version = await stack.app.evalIn<string>(
      "main",
      `const r = await fetch("vorpin-ipc://localhost/" + encodeURIComponent("plugin:app|version"), { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
       return JSON.parse(await r.text());`,
    );
    expect(version).toMatch(/^\d+\.\d+\.\d+/);
    expect(report!.client_version).toBe("Desktop " + version);
    expect(report!.diagnostics.platform).toBe("desktop");
    await clickButton("Done");
  }, 120_000);
});

describe("sounds and alerts in the shell", () => {
  it("plays a tone at its volume, and keeps the test alert silent with the preview off at volume 0", async () => {
    await go("/account?tab=alerts");
    await shows("Vorpin sounds", "the sounds panel");
    await stack.app.evalIn("main", RECORD);
    const setVolume = (label: string, percent: number) =>
      stack.app.evalIn(
        "main",
        `const range = document.querySelector('input[aria-label=${JSON.stringify(label)}]');
         const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
         set.call(range, ${JSON.stringify(String(percent))});
         range.dispatchEvent(new Event("input", { bubbles: true }));
         range.dispatchEvent(new Event("change", { bubbles: true }));
         return true;`,
      );
    await setVolume("Message alerts volume", 50);
    await shows("Volume 50%");
    await clickButton("Preview message alerts");
    const played = await until("the preview", async () => (await recorded()).played.find((p) => p.started !== null));
    expect(played, JSON.stringify(played)).toMatchObject({ volume: 0.5, started: true });
    // Inside the shell the tone plays from a blob of its file (the engine cannot read the private scheme's media).
    expect(played!.src).toMatch(/^blob:vorpin-app:\/\/localhost\//);

    await setVolume("Message alerts volume", 0);
    await shows("Volume Muted");
    await stack.app.waitIn("main", `return [...document.querySelectorAll("button")].find((b) => b.textContent === "Preview message alerts")?.disabled === true`, "the preview off");

    // The alert itself, as the desktop's notification server would receive it.
    const monitor = spawn("dbus-monitor", ["--address", stack.bus.address, "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    let calls = "";
    monitor.stdout!.on("data", (d: Buffer) => (calls += d.toString()));
    try {
      // The monitor listens once the bus has made it one (it gives up its own name then).
      await until("the bus monitor", async () => (calls.includes("member=NameLost") ? true : undefined), 15_000);
      const alertsOn = await stack.app.evalIn<boolean>("main", `return [...document.querySelectorAll("button")].some((b) => b.textContent === "Send a test alert")`);
      if (!alertsOn) await clickButton("Turn on alerts");
      await clickButton("Send a test alert");
      await shows("Test alert sent. Check your system notification settings if it does not appear.");
      await until("the Notify call", async () => (calls.includes("Desktop alerts are working.") ? true : undefined), 15_000);
      const before = (await recorded()).played.length;
      // The alert went out: a tone for it would have started with it.
      await sleep(1000);
      expect(calls).not.toContain("sound-name");
      expect((await recorded()).played.length).toBe(before);
      expect((await recorded()).played.length).toBe(1);

      // With a volume again, the same alert sounds.
      await setVolume("Message alerts volume", 80);
      await clickButton("Send a test alert");
      await until("a sounding Notify", async () => (calls.includes("sound-name") ? true : undefined), 15_000);
      expect(calls).toContain("message-new-instant");
      const sounding = await until("the alert's tone", async () => (await recorded()).played[1]);
      expect(sounding.volume).toBe(0.8);
    } finally {
      monitor.kill();
    }
    await screens("account-alerts");
  }, 120_000);

  it("shows every account tab", async () => {
    for (const [tab, heading] of [
      ["profile", "Your picture"], ["calendars", "Your calendar"], ["alerts", "Notifications on this device"], ["keys", "Add a key"],
      ["api", "Your tokens"], ["safety", "Blocked people"], ["data", "Get a copy of your data"],
    ] as const) {
      await go("/account?tab=" + tab);
      await shows(heading, "the " + tab + " tab");
      await screens("account-" + tab);
    }
  }, 240_000);
});

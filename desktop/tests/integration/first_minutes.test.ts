// The first minutes of the signed-in shell as a person meets them on a machine of
// this kind (no microphone, no camera): the device setup strip says what to check
// and says it once, a restart goes straight back in without the sign-in form on the
// way, and an invite opened from a link can be left without joining. Screenshots go
// under build/reports/screens.
import { beforeAll, describe, expect, it } from "vitest";
import { launchWebApp, secondWebApp, sleep } from "./driver";
import { appMounted, useDesktop } from "./fixture";
import { resizeMain, SCREEN_SIZES, saveMainScreen } from "./screens";
import { asPerson, signInShell, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;

const asMe = <T>(method: string, path: string, body?: unknown) => asPerson<T>(stack.app, stack.standIn.apiOrigin, method, path, body);
const where = () => stack.app.evalIn<string>("main", `return location.pathname`);

const STRIP = `document.querySelector(".desktop-setup-card")`;
const stripTexts = () =>
  stack.app.evalIn<{ title: string; body: string; buttons: string[] } | null>(
    "main",
    `const card = ${STRIP};
     return card && { title: card.querySelector("h2").textContent, body: card.querySelector("p").textContent,
       buttons: [...card.querySelectorAll("button")].map((b) => b.textContent) };`,
  );
// The frame of the signed-in client, past any loading screen.
const FRAMED = `!!document.querySelector(".app-frame") && !document.querySelector(".chrome-loading")`;

async function screens(name: string): Promise<void> {
  for (const size of SCREEN_SIZES) {
    await resizeMain(stack.display, stack.app, size);
    await saveMainScreen(stack.display, stack.app, name);
  }
  await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);
}

/** Stops the shell and starts it again on the same home, watching its main page from the first moment it answers. */
async function restartWatching(): Promise<{ sawSignInForm: boolean; sawLoading: boolean }> {
  try {
    process.kill(-stack.app.process.pid!, "SIGTERM");
  } catch {
    // already gone
  }
  await stack.app.stop();
  stack.app = await launchWebApp(stack.display, { bus: stack.bus, home: stack.recorder.home });
  // From the first answer on, the page itself notes every moment the form or the loading screen was there.
  const watch = `
    if (!window.__watch) {
      window.__watch = { form: false, loading: false };
      const look = () => {
        if ([...document.querySelectorAll("button")].some((b) => b.textContent === "Continue with GitHub")) window.__watch.form = true;
        if (document.querySelector(".chrome-loading")) window.__watch.loading = true;
      };
      look();
      new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true });
    }
    return ${FRAMED} && window.__watch;`;
  const seen = await stack.app.waitIn<{ form: boolean; loading: boolean }>("main", watch, "the signed-in frame after the restart");
  await appMounted(stack.app);
  return { sawSignInForm: seen.form, sawLoading: seen.loading };
}

beforeAll(async () => {
  stack = await startSignInStack(desktop);
  await signInShell(stack);
  // The welcome question answered as a person does, so that no dialog covers the page; a workspace to come home to.
  await stack.app.waitIn(
    "main",
    `const dialog = [...document.querySelectorAll('[aria-modal="true"]')].find((d) => d.textContent.includes("Welcome to Vorpin"));
     [...(dialog?.querySelectorAll("button") ?? [])].find((b) => b.textContent === "Continue")?.click();
     return !!dialog;`,
    "the welcome question",
  );
  await stack.app.waitIn("main", `return !document.querySelector('[aria-modal="true"]')`, "the welcome question answered");
  expect((await asMe("POST", "/invites/demo-invite-studio-open/accept")).status).toBeLessThan(300);
  await stack.app.evalIn("main", `history.pushState(null, "", "/p/5eed0a01/home"); dispatchEvent(new PopStateEvent("popstate")); return true;`);
}, 300_000);

describe("the first minutes in the shell", () => {
  it("tells a machine without a microphone what to check instead of privacy settings, and only once", async () => {
    const strip = await stack.app.waitIn<{ title: string; body: string; buttons: string[] }>(
      "main",
      `const card = ${STRIP};
       const title = card?.querySelector("h2")?.textContent;
       return title === "Finish device setup" && { title, body: card.querySelector("p").textContent,
         buttons: [...card.querySelectorAll("button")].map((b) => b.textContent) };`,
      "the device setup strip",
    );
    // Nor a camera, here: both are named in one sentence.
    expect(strip.body).toMatch(/^No microphone (or camera )?answered\. Check that (one is|they are) connected and that the sound server \(PipeWire or PulseAudio\) is running\./);
    expect(strip.body).not.toContain("privacy settings");
    expect(strip.buttons).toEqual(["Check again", "Later"]);
    expect(await stack.app.evalIn("main", `return JSON.parse(localStorage.getItem("vorpin.media-setup.told"))`)).toContain("microphone");
    await screens("device-strip-no-microphone");

    // The next start checks again quietly: the missing microphone is not news.
    const before = await stack.app.evalIn<string>("main", `return localStorage.getItem("vorpin.media-setup.v1")`);
    await restartWatching();
    expect(await stack.app.evalIn<string>("main", `return localStorage.getItem("vorpin.media-setup.v1")`)).toBe(before);
    // Nor does the strip come back while the quiet check runs: the page notes any moment
    // it is there, over a few seconds (the check asks for the devices, that is all).
    await stack.app.evalIn("main", `window.__stripSeen = !!${STRIP};
      new MutationObserver(() => { if (${STRIP}) window.__stripSeen = true; }).observe(document, { subtree: true, childList: true });
      return true;`);
    await sleep(5000);
    expect(await stack.app.evalIn("main", `return window.__stripSeen`)).toBe(false);
    expect(await stripTexts()).toBeNull();
  });

  it("comes back after a restart to the signed-in home without the sign-in form on the way", async () => {
    const seen = await restartWatching();
    expect(seen.sawSignInForm).toBe(false);
    expect(await where()).not.toBe("/signin");
    // The shell signs in through the system browser: nothing of the browsers' pop-up sign-in is loaded on the way.
    expect(await stack.app.evalIn<string[]>("main", `return [...document.querySelectorAll("script[src], iframe[src]")].map((e) => e.src).filter((s) => !s.startsWith(location.origin))`)).toEqual([]);
    await screens("restart-home");
  });

  it("lets an invite opened from a vorpin link be left for the person's home without joining", async () => {
    const second = await secondWebApp(stack.display, { bus: stack.bus, home: stack.recorder.home, args: ["vorpin://open/invite/demo-invite-garden-open"] });
    expect(second.code).toBe(0);
    await stack.app.waitIn(
      "main",
      `return location.pathname === "/invite/demo-invite-garden-open" && [...document.querySelectorAll("a")].some((a) => a.textContent === "Go to Vorpin")`,
      "the invite page with its way home",
    );
    await screens("invite-from-link");
    const workspaceNames = async () => ((await asMe<{ projects?: { name: string }[] }>("GET", "/projects")).body.projects ?? []).map((p) => p.name);
    const joined = await workspaceNames();
    await stack.app.evalIn("main", `[...document.querySelectorAll("a")].find((a) => a.textContent === "Go to Vorpin").click(); return true;`);
    await stack.app.waitIn("main", `return !location.pathname.startsWith("/invite/") && ${FRAMED}`, "the person's home");
    expect(await workspaceNames()).toEqual(joined);
  });
});

// "Skills and tools" in the shell, signed in for real against the stand-in. The window
// keeps outside pages out, so a provider's page (the GitHub app, a drive sign-in) opens
// in the system browser: the test's recording handler takes the address and Debian's
// Chromium, standing in for that browser, finishes the flow on the stand-in's page. The
// app then shows the connection without being told by the browser.
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { useDesktop } from "./fixture";
import { saveMainScreens } from "./screens";
import { approveInBrowser, openShellSignIn, pressContinue, reloadWindow, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
let email: string;
const STUDIO = "/p/5eed0a01-harbor-lights-studio";

async function control(method: string, path: string, body?: unknown): Promise<unknown> {
  const answer = await fetch(stack.standIn.controlOrigin + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`);
  return answer.json();
}

beforeAll(async () => {
  stack = await startSignInStack(desktop);
  await openShellSignIn(stack.app);
  email = await approveInBrowser(stack, await pressContinue(stack));
  await stack.app.waitIn("main", `return location.pathname !== "/signin" && localStorage.getItem("vorpin.session")`, "the shell's sign-in");
  await until("the person at the stand-in", async () => {
    try {
      return await control("PUT", "/workspaces/member", { workspace: "5eed0a01", person: email, role: "admin" });
    } catch {
      return undefined;
    }
  });
}, 300_000);

const go = (path: string) => stack.app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(path)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
// A new person is welcomed once; the answer clears the way.
const answered = (shown: string) => `const modal = document.querySelector('[aria-modal="true"]');
  const answer = modal && [...modal.querySelectorAll("button")].find((b) => ["Continue", "Use this"].includes(b.textContent.trim()));
  if (answer) answer.click();
  return !modal && (${shown});`;
const press = (label: string) =>
  stack.app.waitIn("main", `const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === ${JSON.stringify(label)} && !x.disabled); b?.click(); return !!b;`, `the button ${label}`);
const shows = (text: string, what = text) => stack.app.waitIn("main", `return document.body.innerText.includes(${JSON.stringify(text)})`, what, 60_000);

async function screens(name: string): Promise<void> {
  await saveMainScreens(stack.display, stack.app, name);
}

/** The address the shell handed the desktop's browser after `count` earlier ones. */
async function openedInBrowser(count: number): Promise<string> {
  const lines = await stack.recorder.openedAfter(count);
  const line = lines.find((l) => l.startsWith("web "));
  if (!line) throw new Error("the shell opened no web address: " + lines.join(", "));
  return line.slice("web ".length);
}

describe("Skills and tools in the shell", () => {
  it("connects GitHub and Google Drive in the system browser and shows them once the browser finished", async () => {
    await go(STUDIO + "/extensions?tab=connectors");
    await stack.app.waitIn("main", answered(`document.body.innerText.includes("Connect GitHub")`), "the connectors tab", 60_000);

    const context = await stack.browser.newContext();
    try {
      let before = stack.recorder.opened().length;
      await press("Connect GitHub");
      const install = await openedInBrowser(before);
      expect(new URL(install).pathname).toBe("/github/authorize");
      const page = await context.newPage();
      await page.goto(install);
      await page.getByRole("button", { name: "Install" }).click();
      await page.getByText("You can close this page and go back to Vorpin. It shows the connection there.").waitFor({ timeout: 30_000 });
      // Nothing is handed back to the window: it notices by itself.
      await shows("Connected to " + email.split("@")[0] + " through the Vorpin GitHub app", "the GitHub connection in the shell");

      before = stack.recorder.opened().length;
      await press("Connect Google Drive");
      const signIn = await openedInBrowser(before);
      await page.goto(signIn);
      await page.getByRole("button", { name: "Allow" }).click();
      await page.getByRole("heading", { name: "Google is connected" }).waitFor({ timeout: 30_000 });
      await shows("Connected as " + email, "the Google Drive connection in the shell");
    } finally {
      await context.close();
    }
    await stack.app.evalIn("main", `scrollTo(0, 0); document.querySelector("main, .app")?.scrollTo?.(0, 0); return true;`);
    await screens("extensions-connectors");
  }, 300_000);

  it("buys a plugin on the payment page in the system browser, and the sheet offers Install once the payment is confirmed", async () => {
    // A publisher's paid plugin, listed.
    const signIn = await fetch("http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=demo-web-api-key", {
      method: "POST", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: "sana@vorpin.test", password: "demo-sana-pass", returnSecureToken: true }),
    });
    const { idToken } = (await signIn.json()) as { idToken: string };
    const made = await fetch(stack.standIn.apiOrigin + "/api/v1/plugins", {
      method: "POST", headers: { Authorization: "Bearer " + idToken, "Content-Type": "application/json" },
      body: JSON.stringify({ name: "Shell Pack", tagline: "Made for the shell", description: "", version: "1.0.0", price_cents: 900, manifest: { skills: [{ name: "shell-pack", description: "", body: "x" }] } }),
    });
    expect(made.status).toBe(201);
    await control("POST", "/plugins/review", { slug: "shell-pack", status: "approved" });
    await control("PUT", "/workspaces/member", { workspace: "5eed0a01", person: email, role: "owner" });
    // The page learns the new role from a fresh load.
    await go(STUDIO + "/extensions?tab=plugins");
    await reloadWindow(stack.app, "main");
    await shows("Made for the shell", "the listed plugin");
    await stack.app.waitIn("main", `const b = [...document.querySelectorAll(".extensions-plugin-button")].find((x) => x.textContent.includes("Shell Pack")); b?.click(); return !!b;`, "the plugin's card");
    const context = await stack.browser.newContext();
    try {
      const before = stack.recorder.opened().length;
      await press("Buy for $9");
      const pay = await openedInBrowser(before);
      const page = await context.newPage();
      await page.goto(pay);
      await page.getByRole("button", { name: "Pay $9.00" }).click();
      await page.getByText("Your payment is being confirmed. Go back to Vorpin").waitFor({ timeout: 30_000 });
      await stack.app.waitIn("main", `return [...document.querySelectorAll('[role="dialog"] button')].some((b) => b.textContent.trim() === "Install")`, "Install in the plugin's sheet", 60_000);
      await shows("· bought", "the bought mark");
    } finally {
      await context.close();
    }
    await screens("extensions-plugin-bought");
    await stack.app.evalIn("main", `document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
  }, 300_000);

  it("shows every tab", async () => {
    for (const [tab, text, name] of [
      ["", "A skill is a set of instructions", "extensions-skills"],
      ["?tab=tools", "Connect a remote MCP server", "extensions-tools"],
      ["?tab=plugins", "A plugin bundles skills", "extensions-plugins"],
    ] as const) {
      await go(STUDIO + "/extensions" + tab);
      await shows(text, name);
      await screens(name);
    }
  }, 300_000);
});

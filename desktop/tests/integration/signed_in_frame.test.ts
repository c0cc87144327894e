// The product client inside the shell as a new person meets it, signed in for
// real against the stand-in: a link of a second launch, moving around after it,
// adding a second account by e-mail, and the frame as it looks at the window's
// two sizes (screenshots under build/reports/screens).
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { secondWebApp, sleep } from "./driver";
import { useDesktop } from "./fixture";
import { clipboardText, resizeMain, SCREEN_SIZES, saveMainScreen } from "./screens";
import { signInShell, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;

// Page-side helpers: what a person presses, found by its name.
const PAGE_HELPERS = `
  const named = (el) => (el.getAttribute("aria-label") || el.textContent || "").trim();
  const press = (selector, name) => {
    const el = [...document.querySelectorAll(selector)].find((e) => named(e) === name);
    if (!el) throw new Error("nothing to press named " + name);
    el.click();
    return true;
  };
  const type = (label, value) => {
    const field = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === label)?.control;
    if (!field) throw new Error("no field " + label);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  };`;

const inPage = <T>(script: string) => stack.app.evalIn<T>("main", PAGE_HELPERS + script);
const where = () => stack.app.evalIn<string>("main", `return location.pathname + location.search`);

function waitForPath(path: string, what = path): Promise<string> {
  return stack.app.waitIn<string>("main", `return location.pathname === ${JSON.stringify(path)} && location.pathname + location.search`, what);
}

// A move that snapped back would do so at the next render, or once what the page
// loads for the new address is in; give it time to.
async function staysAt(path: string): Promise<void> {
  await waitForPath(path);
  await sleep(1500);
  expect(await where()).toMatch(new RegExp("^" + path.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "(\\?|$)"));
}

beforeAll(async () => {
  stack = await startSignInStack(desktop);
  await signInShell(stack);
});

const STUDIO = "/p/5eed0a01-harbor-lights-studio";

/** The web app origin the build was made with (web/.env, or the environment). */
function webAppOrigin(): string {
  if (process.env.VITE_WEB_APP_ORIGIN) return process.env.VITE_WEB_APP_ORIGIN;
  const env = readFileSync(new URL("../../../web/.env", import.meta.url), "utf8");
  return /^VITE_WEB_APP_ORIGIN=(.*)$/m.exec(env)![1]!.trim();
}

describe("a vorpin link in the signed-in shell", () => {
  it("is opened once: after joining by an invite link the address follows the person's clicks and history", async () => {
    const second = await secondWebApp(stack.display, { bus: stack.bus, home: stack.recorder.home, args: ["vorpin://open/invite/demo-invite-studio-open"] });
    expect(second.code).toBe(0);
    await waitForPath("/invite/demo-invite-studio-open", "the invite page");
    await stack.app.waitIn("main", PAGE_HELPERS + `return press("button", "Join Harbor Lights Studio")`, "the join button");
    await waitForPath(STUDIO + "/home", "the joined workspace");

    for (const section of ["chat", "tasks", "files"]) {
      await stack.app.waitIn(
        "main",
        `const link = document.querySelector('nav[aria-label="Parts of this workspace"] a[href^="${STUDIO}/${section}"]');
         link?.click();
         return !!link;`,
        `the ${section} link`,
      );
      if (section !== "chat") {
        await staysAt(STUDIO + "/" + section);
        continue;
      }
      // The chats page opens the team chat in place of its bare address.
      const chat = new RegExp("^" + STUDIO + "/chat/[0-9a-f-]{36}(\\?|$)");
      await stack.app.waitIn("main", `return ${chat.toString()}.test(location.pathname + location.search)`, "the team chat");
      // Here too a move back would come at the next render or load.
      await sleep(1500);
      expect(await where()).toMatch(chat);
    }
    await stack.app.evalIn("main", `history.back(); return true;`);
    await staysAt(STUDIO + "/tasks");
  });
});

describe("the frame in the shell", () => {
  it("is laid out inside the window at both sizes, with the account menu and the sidebar both ways", async () => {
    for (const size of SCREEN_SIZES) {
      await resizeMain(stack.display, stack.app, size);
      await saveMainScreen(stack.display, stack.app, "frame-rail");
      await inPage(`return press("button", "Your account")`);
      await stack.app.waitIn("main", `return !!document.querySelector('[role="menu"][aria-label="Your account"]')`, "the account menu");
      await saveMainScreen(stack.display, stack.app, "account-menu");
      await stack.app.evalIn("main", `document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
      await inPage(`return press("button", "Expand workspace sidebar")`);
      await stack.app.waitIn("main", `return !!document.querySelector('nav[aria-label="Your workspaces and spaces"]')`, "the sidebar");
      await saveMainScreen(stack.display, stack.app, "frame-sidebar");
      await inPage(`return press("button", "Collapse workspace sidebar")`);
    }
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);
  });
});

describe("the task and time pages in the shell", () => {
  it("lays out the views and the time page at both sizes, and Copy link copies the web app's address", async () => {
    const pages: [string, string, string][] = [
      ["tasks-board", "/tasks?scope=main&view=board", `return !!document.querySelector(".board-columns, .board-narrow")`],
      ["tasks-list", "/tasks?scope=main&view=list&pri=high", `return !!document.querySelector(".task-list-view, .tasks-empty")`],
      ["tasks-swimlanes", "/tasks?scope=main&view=swimlanes", `return !!document.querySelector(".lanes-scroll, .board-tabs")`],
      ["time", "/time", `return !!document.querySelector(".time-page")`],
      ["task-panel", "/tasks?scope=main&view=list&n=3", `return !!document.querySelector('.task-panel [aria-label="Title"]')`],
    ];
    for (const [name, path, shown] of pages) {
      await stack.app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(STUDIO + path)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
      // A new person is asked about news and how they like to work, once each.
      await stack.app.waitIn(
        "main",
        PAGE_HELPERS +
          `const modal = document.querySelector('[aria-modal="true"]:not(.task-panel)');
           const answer = modal && [...modal.querySelectorAll("button")].find((b) => ["Use this", "Continue"].includes(named(b)));
           if (answer) answer.click();
           return !modal && (() => { ${shown} })();`,
        "the " + name + " page",
      );
      for (const size of SCREEN_SIZES) {
        await resizeMain(stack.display, stack.app, size);
        await saveMainScreen(stack.display, stack.app, name);
      }
      await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);
      if (name !== "tasks-list") continue;
      await inPage(`return press("button", "Copy link")`);
      const toast = await stack.app.waitIn<string>("main", `return document.querySelector(".toast")?.textContent || false`, "the copy toast");
      const copied = toast === "Link to this view copied." ? await clipboardText(stack.display) : toast;
      // The window's own origin is private to this computer; teammates open the web app.
      expect(copied).toBe(webAppOrigin() + STUDIO + "/tasks?scope=main&view=list&pri=high");
    }
  });
});

describe("the chats page in the shell", () => {
  it("lists the workspace's chats beside the open one and opens the new-chat dialog, at both sizes", async () => {
    await stack.app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(STUDIO + "/chat")}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
    // Without a chat in the address the team chat opens.
    await stack.app.waitIn("main", `return /\\/chat\\/[0-9a-f-]{36}/.test(location.pathname) && document.querySelectorAll(".chat-row").length >= 1`, "the chat list");
    for (const size of SCREEN_SIZES) {
      await resizeMain(stack.display, stack.app, size);
      await saveMainScreen(stack.display, stack.app, "chats");
    }
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);
    await inPage(`return press("button", "New direct message or group")`);
    await stack.app.waitIn("main", `return [...document.querySelectorAll(".person-row")].some((r) => r.textContent.includes("Olivia Hart"))`, "the people to chat with");
    for (const size of SCREEN_SIZES) {
      await resizeMain(stack.display, stack.app, size);
      await saveMainScreen(stack.display, stack.app, "chats-new-chat");
    }
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);
    await stack.app.evalIn("main", `document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })); return true;`);
  });
});

describe("adding a second account by e-mail in the shell", () => {
  it("offers the code in the browser that opens the link, and the code adds the account here", async () => {
    await inPage(`return press("button", "Your account")`);
    await stack.app.waitIn("main", PAGE_HELPERS + `return press('[role="menu"] button', "Add another account")`, "Add another account");
    await waitForPath("/signin", "the sign-in page in add mode");
    const email = `desk-added-${crypto.randomUUID()}@vorpin.test`;
    await stack.app.waitIn("main", PAGE_HELPERS + `return type("Your email", ${JSON.stringify(email)})`, "the e-mail field");
    await inPage(`return press("button", "Email me a link")`);
    await stack.app.waitIn("main", `return [...document.querySelectorAll("h2")].some((h) => h.textContent === "Check your email")`, "the code form");
    for (const size of SCREEN_SIZES) {
      await resizeMain(stack.display, stack.app, size);
      await saveMainScreen(stack.display, stack.app, "sign-in-code");
    }
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);

    const link = await until("the sign-in mail", async () => {
      const answer = await fetch(`${stack.standIn.controlOrigin}/mail?to=${encodeURIComponent(email)}`);
      return ((await answer.json()) as { mail: { link: string }[] }).mail.at(-1)?.link;
    });
    const context = await stack.browser.newContext();
    let code: string;
    try {
      const page = await context.newPage();
      await page.goto(link);
      await page.getByRole("button", { name: "Show the code" }).click({ timeout: 60_000 });
      const button = page.getByRole("button", { name: /^Copy code / });
      code = ((await button.getAttribute("aria-label", { timeout: 30_000 })) ?? "").replace(/\D/g, "");
    } finally {
      await context.close();
    }
    expect(code).toMatch(/^\d{6}$/);

    await inPage(`return type("Code from the link", ${JSON.stringify(code)})`);
    await inPage(`return press("button", "Add the account")`);
    const accounts = await stack.app.waitIn<{ slot: number; email: string }[]>(
      "main",
      `const list = JSON.parse(localStorage.getItem("vorpin.accounts") || "[]");
       return list.length === 2 && sessionStorage.getItem("vorpin.slot") === "1" && list;`,
      "the added account in its own slot",
    );
    expect(accounts.map((a) => [a.slot, a.email === email])).toEqual([[0, false], [1, true]]);
  });
});

// The staff tools in the shell, signed in for real as the seed's staff person:
// every tab draws from the embedded files, and a change asks its reason in the
// dialog before anything is sent.
import { beforeAll, describe, expect, it } from "vitest";
import { useDesktop } from "./fixture";
import { saveMainScreens } from "./screens";
import { approveInBrowser, openShellSignIn, pressContinue, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;

const TABS = ["overview", "people", "projects", "money", "ai", "models", "system", "feedback", "reports", "plugins", "github", "apps", "tools", "log"];

const go = (path: string) =>
  stack.app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(path)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);

async function screens(name: string): Promise<void> {
  await saveMainScreens(stack.display, stack.app, name);
}

beforeAll(async () => {
  stack = await startSignInStack(desktop);
  await openShellSignIn(stack.app);
  await approveInBrowser(stack, await pressContinue(stack), {}, "adam@vorpin.test");
  await stack.app.waitIn("main", `return location.pathname !== "/signin" && localStorage.getItem("vorpin.session")`, "the shell's sign-in");
}, 300_000);

describe("the staff tools in the shell", () => {
  it("draws every tab, and the reason dialog holds a change until a reason is given", async () => {
    for (const tab of TABS) {
      await go("/admin?tab=" + tab);
      await stack.app.waitIn(
        "main",
        // The tab's own loads are done once no spinner is left in its section.
        // A new device's welcome question and device strip are answered first.
        `const modal = document.querySelector('[aria-modal="true"]');
         const answer = modal && [...modal.querySelectorAll("button")].find((b) => b.textContent.trim() === "Continue");
         if (answer) answer.click();
         [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Later")?.click();
         const section = document.querySelector(".settings-section");
         return !!section && new URLSearchParams(location.search).get("tab") === ${JSON.stringify(tab)}
           && document.querySelector("h1")?.textContent === "Staff tools" && !modal && !section.querySelector(".spinner") || undefined`,
        `the staff tab ${tab}`,
        60_000,
      );
      await screens("staff-" + tab);
    }

    await go("/admin?tab=projects&open=5eed0a01");
    await stack.app.waitIn(
      "main",
      `const b = [...document.querySelectorAll('[role="dialog"] button')].find((x) => x.textContent.trim() === "Give credits");
       b?.click();
       return !!b || undefined`,
      "the workspace panel's Give credits",
      60_000,
    );
    const disabled = await stack.app.waitIn<boolean>(
      "main",
      `const d = [...document.querySelectorAll('[role="dialog"]')].find((x) => x.querySelector("h2")?.textContent === "Give credits");
       const b = d && [...d.querySelectorAll("button")].find((x) => x.textContent.trim() === "Give credits");
       return b ? b.disabled : undefined`,
      "the reason dialog",
    );
    expect(disabled).toBe(true);
    await screens("staff-reason-dialog");
  });
});

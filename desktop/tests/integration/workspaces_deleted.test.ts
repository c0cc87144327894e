// Deleting a workspace and bringing it back from "Recently deleted" inside the shell,
// whose window is never narrower than 800 px, signed in for real against the stand-in:
// "/" is where the delete leads, and it shows the list there instead of moving on.
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { sleep } from "./driver";
import { useDesktop } from "./fixture";
import { resizeMain, SCREEN_SIZES, saveMainScreen } from "./screens";
import { asPerson, signInShell, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;

// Page-side: press what a person presses, found by its name.
const PRESS = `
  const named = (el) => (el.getAttribute("aria-label") || el.textContent || "").trim();
  const press = (selector, name) => {
    const el = [...document.querySelectorAll(selector)].find((e) => named(e) === name && !e.disabled);
    if (!el) return false;
    el.click();
    return true;
  };`;

const press = (selector: string, name: string) =>
  stack.app.waitIn("main", `${PRESS} return press(${JSON.stringify(selector)}, ${JSON.stringify(name)})`, `"${name}" to press`);
const seeText = (text: string) =>
  stack.app.waitIn("main", `return document.body.innerText.includes(${JSON.stringify(text)})`, `the text "${text}"`);
const click = (selector: string) =>
  stack.app.waitIn("main", `const el = document.querySelector(${JSON.stringify(selector)}); el?.click(); return !!el;`, `${selector} to click`);
const where = () => stack.app.evalIn<string>("main", `return location.pathname + location.search`);
const asMe = <T>(method: string, path: string, body?: unknown) => asPerson<T>(stack.app, stack.standIn.apiOrigin, method, path, body);

async function control(method: string, path: string, body?: unknown): Promise<void> {
  const answer = await fetch(stack.standIn.controlOrigin + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`);
}

beforeAll(async () => {
  stack = await startSignInStack(desktop);
  await signInShell(stack);
}, 300_000);

describe("a deleted workspace in the shell", () => {
  it("is restored from Recently deleted, where deleting it leads, with its Spaces", async () => {
    // The person's own workspace, on a plan with Spaces, with two of them.
    const made = await asMe<{ project: { short_id: string } }>("POST", "/projects", {
      name: "Desk Garden", main_space_name: "Main", color: "mint", visibility: "private", discoverable: false, invites: [], description: "",
    });
    expect(made.status).toBe(201);
    const ref = made.body.project.short_id;
    await control("PUT", "/workspaces/plan", { workspace: ref, plan: "pro" });
    for (const name of ["North bed", "South bed"]) {
      expect((await asMe("POST", `/projects/${ref}/sub-projects`, { name, color: "vor" })).status).toBe(201);
    }
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);

    // From the rail into the workspace, as a person would (its tile is named with the initials it shows).
    await press(`a[href^="/p/${ref}"]`, "Desk Garden, DG");
    await until("the workspace home", async () => (await where()).startsWith(`/p/${ref}-desk-garden/home`));
    await press("a", "Workspace settings");
    await press("button", "Data");
    await press("button", "Delete workspace");
    await press('[role="alertdialog"] button', "Delete");

    await until("the list after deleting", async () => (await where()) === "/");
    await seeText("Recently deleted");
    // Nothing moves the person on from here at this width, even after a moment: the list
    // it would be decided from is in (it is what the page shows).
    await sleep(1500);
    expect(await where()).toBe("/");
    for (const size of SCREEN_SIZES) {
      await resizeMain(stack.display, stack.app, size);
      await seeText("You can restore these for 30 days after you delete them.");
      await saveMainScreen(stack.display, stack.app, "recently-deleted");
    }

    await press("button", "Restore");
    await seeText("Desk Garden is back.");
    await until("the restored workspace in the list", () =>
      stack.app.evalIn<boolean>("main", `return !!document.querySelector('.workspace-cards a[href^="/p/${ref}-desk-garden/home"]')`),
    );
    const spaces = await asMe<{ sub_projects: { name: string }[] }>("GET", `/projects/${ref}/spaces`);
    expect(spaces.body.sub_projects.map((s) => s.name)).toEqual(["North bed", "South bed"]);

    // The Spaces page shows them again, and the logo leads back to the list.
    await click(`.workspace-cards a[href^="/p/${ref}-desk-garden/home"]`);
    await until("the home again", async () => (await where()).startsWith(`/p/${ref}-desk-garden/home`));
    await press("a", "Spaces");
    await seeText("South bed");
    await press("a", "Your workspaces");
    await until("the list from the logo", async () => (await where()) === "/");
    // Once the list is in, a move on from it would come at its next render.
    await until("the workspaces listed", () =>
      stack.app.evalIn<boolean>("main", `return !!document.querySelector('.workspace-cards a[href^="/p/${ref}-desk-garden/home"]')`),
    );
    await sleep(1500);
    expect(await where()).toBe("/");
  });
});

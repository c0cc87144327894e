// The workspace's own screens in Chromium, as the Studio's owner sees them: each one
// reached the way a person would, checked for what it must show, and saved as a
// screenshot at both window sizes.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "./browser";
import { SCREEN_SIZES, saveScreen } from "./screens";
import { startSignInStack, type SignInStack } from "./signinStack";
import { signedInPage } from "./workspaceSignIn";

let stack: SignInStack;
let browser: Browser;

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

const STUDIO = "/p/5eed0a01-harbor-lights-studio";

/** Every screen at both sizes; the page is left at the first size. */
async function shoot(page: Page, name: string): Promise<void> {
  for (const size of [...SCREEN_SIZES].reverse()) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    // Nothing may stick out sideways: the screens wrap at 800 px.
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(overflow, `${name} at ${size.width}px`).toBeLessThanOrEqual(0);
    await saveScreen(page, name);
  }
}

describe("the workspace screens in Chromium", () => {
  it("shows the owner's home, Spaces, team, agents, settings, keys, list, discovery and the new-workspace page", async () => {
    const { context, page } = await signedInPage(stack, browser, "olivia@vorpin.test", STUDIO + "/home");
    try {
      await page.getByRole("heading", { name: /^Good (morning|afternoon|evening)|^Burning the midnight oil/ }).waitFor({ timeout: 30_000 });
      // The figures are the task list's: Olivia sees every Space, so the release notes count as due this week.
      await page.getByText("1 task is late and 1 due this week.").waitFor();
      const glance = page.getByRole("list", { name: "At a glance" });
      expect(await glance.locator(".figure").first().innerText()).toMatch(/^Open tasks\s+4\s+1 are yours$/);
      await page.getByText(/Vorpin AI credits left/).waitFor();
      await shoot(page, "workspace-home");

      await page.goto(stack.webOrigin + STUDIO + "/spaces");
      await page.getByRole("heading", { name: "Spaces", exact: true }).waitFor({ timeout: 30_000 });
      await page.getByText("Your plan has no limit on Spaces. 2 in use.").waitFor();
      await shoot(page, "spaces");
      await page.getByRole("link", { name: "Launch", exact: true }).click();
      await page.getByRole("heading", { name: "Launch" }).waitFor({ timeout: 30_000 });
      await page.getByText("Everything for the spring release.").first().waitFor();
      await shoot(page, "space-home");
      await page.getByRole("button", { name: "Space access" }).click();
      await page.getByRole("dialog", { name: "Space access" }).getByText("Sana Patel").waitFor({ timeout: 30_000 });
      await shoot(page, "space-access");
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Space settings" }).click();
      await page.getByRole("dialog", { name: "Space settings" }).getByLabel("Ticket prefix (for example DEV)").waitFor({ timeout: 30_000 });
      await shoot(page, "space-settings");
      await page.keyboard.press("Escape");

      await page.goto(stack.webOrigin + STUDIO + "/people");
      await page.getByRole("heading", { name: "Team", exact: true }).waitFor({ timeout: 30_000 });
      await page.getByText(/^6 of 25 people on the Pro plan$/).waitFor();
      await shoot(page, "people");
      await page.getByRole("link", { name: "Mina Sol", exact: true }).click();
      await page.getByRole("heading", { name: "Mina Sol" }).waitFor({ timeout: 30_000 });
      await page.getByText(/^On this workspace since /).waitFor();
      await shoot(page, "person");
      await page.goBack();
      await page.getByRole("heading", { name: "Team", exact: true }).waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: "One link for a group" }).click();
      const sheet = page.getByRole("dialog", { name: "Invite a group to Harbor Lights Studio" });
      await sheet.waitFor({ timeout: 30_000 });
      expect(await sheet.locator("input[readonly]").getAttribute("data-feedback-redact")).toBe("");
      await shoot(page, "invite-link-sheet");
      await sheet.getByRole("button", { name: "Done" }).click();

      await page.getByRole("link", { name: "What it did" }).click();
      await page.getByRole("heading", { name: "What Scout did" }).waitFor({ timeout: 30_000 });
      await page.getByText(/Runs on Vorpin's Choice \(Claude Sonnet\) · on Vorpin, paid with team credits · added by Olivia Hart/).waitFor();
      await shoot(page, "agent-page");

      await page.goto(stack.webOrigin + STUDIO + "/agents/new");
      await page.getByRole("heading", { name: "Add an agent to Harbor Lights Studio" }).waitFor({ timeout: 30_000 });
      await page.getByLabel("Name").fill("Helper");
      await shoot(page, "agent-wizard");
      await page.getByRole("button", { name: "Next: connect your key" }).click();
      await page.getByRole("heading", { name: "Connect your key" }).waitFor();
      await shoot(page, "agent-wizard-key");

      for (const tab of ["General", "Team and agents", "Plan and credits", "Data"]) {
        await page.goto(stack.webOrigin + STUDIO + "/settings");
        await page.getByRole("heading", { name: "Workspace settings" }).waitFor({ timeout: 30_000 });
        await page.getByRole("navigation", { name: "Workspace settings sections" }).getByRole("button", { name: tab }).click();
        await shoot(page, "settings-" + tab.toLowerCase().replace(/\W+/g, "-"));
      }

      await page.goto(stack.webOrigin + "/account?tab=keys");
      await page.getByText("You haven't added a key yet. Add one here, or when you add an agent to a workspace.").waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: "Add a key" }).click();
      await shoot(page, "account-keys");

      await page.getByRole("link", { name: "Your workspaces" }).first().click();
      await page.getByRole("heading", { name: "Your workspaces" }).waitFor({ timeout: 30_000 });
      await shoot(page, "your-workspaces");

      await page.goto(stack.webOrigin + "/discover");
      await page.getByRole("link", { name: /Open Garden/ }).waitFor({ timeout: 30_000 });
      await shoot(page, "discover");

      await page.goto(stack.webOrigin + "/new?welcome=1");
      await page.getByRole("heading", { name: "Start a workspace" }).waitFor({ timeout: 30_000 });
      await page.getByText("Product team").waitFor();
      await shoot(page, "new-workspace");
    } finally {
      await context.close();
    }
  });
});

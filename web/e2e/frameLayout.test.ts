// The frame's layout in Chromium at the two window sizes the client is looked
// at in: where the account button, the sidebar items and the header sit, with
// screenshots of the frame, the account menu, both sidebars and the sign-in code.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "./browser";
import { SCREEN_SIZES, saveScreen } from "./screens";
import { mailedLink, startSignInStack, type SignInStack } from "./signinStack";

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

// Mina is a member of both seeded workspaces.
const MINA = "mina@vorpin.test";

interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

function box(page: Page, selector: string): Promise<Box[]> {
  return page.$$eval(selector, (els) =>
    els.map((el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
    }),
  );
}

const view = (page: Page) => page.evaluate(() => ({ width: innerWidth, height: innerHeight }));

async function expectFrameLaidOut(page: Page, navigation: string): Promise<void> {
  const { width, height } = await view(page);
  // The account button sits inside the window, at the foot of the navigation.
  const [button] = await box(page, `nav[aria-label="${navigation}"] button.account-button`);
  expect(button).toBeDefined();
  expect(button!.top).toBeGreaterThanOrEqual(0);
  expect(button!.bottom).toBeLessThanOrEqual(height);
  expect(button!.right).toBeLessThanOrEqual(width);
  // The header is one line: every section link on the same row, inside the header.
  const [header] = await box(page, "header.workspace-header, header.global-header");
  const links = await box(page, 'header nav[aria-label="Parts of this workspace"] a');
  expect(links).toHaveLength(7);
  expect(new Set(links.map((l) => Math.round(l.top))).size).toBe(1);
  for (const link of links) {
    expect(link.bottom).toBeLessThanOrEqual(header!.bottom);
    expect(link.right).toBeLessThanOrEqual(width);
  }
  expect(header!.bottom - header!.top).toBeLessThanOrEqual(67);
  // Side by side without overlapping, and all of it inside the window.
  const parts = await box(page, "header.workspace-header > *, header.global-header > *");
  for (let i = 1; i < parts.length; i++) expect(parts[i]!.left).toBeGreaterThanOrEqual(parts[i - 1]!.right);
  expect(parts.at(-1)!.right).toBeLessThanOrEqual(width);
  // A title squeezed below what it holds would spill over the section links.
  const spill = await page.$eval("header .workspace-title", (title) => title.scrollWidth - title.clientWidth);
  expect(spill).toBeLessThanOrEqual(1);
}

describe("the frame's layout in Chromium", () => {
  it("keeps the account button in the window, the sidebar packed at the top and the header on one line", async () => {
    const context = await browser.newContext({ viewport: SCREEN_SIZES[0] });
    try {
      const page = await context.newPage();
      await page.goto(stack.webOrigin + "/signin?next=%2F");
      await page.getByLabel("Your email").fill(MINA, { timeout: 60_000 });
      await page.getByRole("button", { name: "Email me a link" }).click();
      await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
      await saveScreen(page, "sign-in-code");
      await page.setViewportSize(SCREEN_SIZES[1]);
      await saveScreen(page, "sign-in-code");
      await page.goto(await mailedLink(stack, MINA));
      await page.waitForURL((url) => url.origin === stack.webOrigin && url.pathname === "/", { timeout: 60_000 });
      const welcome = page.getByRole("dialog", { name: "Welcome to Vorpin" });
      await welcome.getByRole("button", { name: "Continue" }).click({ timeout: 30_000 });
      await welcome.waitFor({ state: "detached" });
      await page.getByRole("navigation", { name: "Your workspaces", exact: true }).getByRole("link", { name: "Harbor Lights Studio" }).click({ timeout: 30_000 });
      await page.waitForURL((url) => url.pathname === "/p/5eed0a01-harbor-lights-studio/home", { timeout: 30_000 });

      for (const size of SCREEN_SIZES) {
        await page.setViewportSize(size);
        await page.getByRole("navigation", { name: "Parts of this workspace" }).first().waitFor();
        await expectFrameLaidOut(page, "Your workspaces");
        await saveScreen(page, "frame-rail");

        const opener = page.getByRole("navigation", { name: "Your workspaces", exact: true }).getByRole("button", { name: /^Your account/ });
        await opener.click();
        const menu = page.getByRole("dialog", { name: "Your account" });
        await menu.getByRole("combobox", { name: "Your availability" }).waitFor();
        // Beside the button that opened it, and wholly inside the window.
        const [panel] = await box(page, '[role="dialog"][aria-label="Your account"]');
        const [button] = await box(page, 'nav[aria-label="Your workspaces"] button.account-button');
        expect(panel!.left).toBeGreaterThanOrEqual(button!.right);
        expect(panel!.top).toBeGreaterThanOrEqual(0);
        expect(panel!.bottom).toBeLessThanOrEqual(size.height);
        await saveScreen(page, "account-menu");
        await page.keyboard.press("Escape");
        await menu.waitFor({ state: "detached" });

        await page.getByRole("button", { name: "Expand workspace sidebar" }).click();
        const sidebar = page.getByRole("navigation", { name: "Your workspaces and spaces" });
        await sidebar.waitFor();
        await expectFrameLaidOut(page, "Your workspaces and spaces");
        // The few items sit one under the other from the top, not spread over the height.
        const items = await box(page, 'nav[aria-label="Your workspaces and spaces"] > a');
        for (let i = 1; i < items.length; i++) expect(items[i]!.top - items[i - 1]!.bottom).toBeLessThan(60);
        expect(items.at(-1)!.bottom).toBeLessThan(size.height / 2);
        await saveScreen(page, "frame-sidebar");
        await page.getByRole("button", { name: "Collapse workspace sidebar" }).click();
        await sidebar.waitFor({ state: "detached" });
      }
    } finally {
      await context.close();
    }
  });
});

describe("the sign-in code in Chromium", () => {
  it("shows the six digits on one line where the link was opened elsewhere", async () => {
    const asking = await browser.newContext({ viewport: SCREEN_SIZES[0] });
    const elsewhere = await browser.newContext({ viewport: SCREEN_SIZES[0] });
    try {
      const page = await asking.newPage();
      await page.goto(stack.webOrigin + "/signin");
      await page.getByLabel("Your email").fill("omar@vorpin.test", { timeout: 60_000 });
      await page.getByRole("button", { name: "Email me a link" }).click();
      await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });

      const other = await elsewhere.newPage();
      await other.goto(await mailedLink(stack, "omar@vorpin.test"));
      await other.getByRole("button", { name: "Show the code" }).click({ timeout: 60_000 });
      const code = other.getByRole("button", { name: /^Copy code / });
      await code.waitFor({ timeout: 30_000 });
      for (const size of SCREEN_SIZES) {
        await other.setViewportSize(size);
        const { lines, fits } = await code.evaluate((el) => {
          const text = document.createRange();
          text.selectNodeContents(el);
          const tops = new Set([...text.getClientRects()].map((r) => Math.round(r.top)));
          return { lines: tops.size, fits: el.getBoundingClientRect().right <= innerWidth };
        });
        expect(lines).toBe(1);
        expect(fits).toBe(true);
        await saveScreen(other, "sign-in-relay-code");
      }
    } finally {
      await asking.close();
      await elsewhere.close();
    }
  });
});

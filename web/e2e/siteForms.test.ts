// The public site's working parts against the stand-in: prices from the published
// plan list (or its fallbacks), the downloads page's checks of the release
// manifests, and the contact form with its bot check, time-out and request id.
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { until } from "./browser";
import { saveScreen, SCREEN_SIZES } from "./screens";
import { APEX_ORIGIN, freshPage, pageShown, startSiteStack, watchErrors, type SiteStack } from "./siteStack";

let stack: SiteStack;

beforeAll(async () => {
  stack = await startSiteStack();
}, 900_000);
afterAll(async () => {
  await stack?.stop();
});
afterEach(async () => {
  await stack.control("DELETE", "/faults");
  await stack.control("POST", "/outside/captcha", { mode: "ready" });
  await stack.control("POST", "/site/releases", { variant: "valid" });
});

const calculator = (page: Page) => page.locator(".pricing-calculator");
const calculatorText = async (page: Page) => (await calculator(page).locator(".calculator-results").textContent()) ?? "";

async function setCalculator(page: Page, people: number, perPerson: string) {
  // A slider takes no typing: its value is set as a drag would leave it.
  await calculator(page).getByLabel("People on your team").evaluate((input: HTMLInputElement, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, String(people));
  await calculator(page).getByLabel("What you pay per person each month").fill(perPerson);
}

describe("prices", () => {
  it("keeps the calculator's defaults when the plan list fails, and quotes teams above Pro", async () => {
    await stack.control("POST", "/faults", { method: "GET", path: "/plans", status: 500, count: 20 });
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(APEX_ORIGIN + "/");
      await pageShown(page, "More together.");
      await calculator(page).scrollIntoViewIfNeeded();
      await until("the failed plan read", async () =>
        (await stack.control<{ requests: { status: number }[] }>("GET", "/requests?path=/plans")).requests.some((r) => r.status === 500));
      const text = await calculatorText(page);
      expect(text).toContain("Per-person tools for 15 people at $20 each$300a month");
      expect(text).toContain("Vorpin Pro for the whole team$35a month");
      expect(text).toContain("You save $265 a month, $3,180 a year.");
      await page.getByRole("button", { name: "Essential only" }).click();
      await saveScreen(page, "site-home-calculator");

      await setCalculator(page, 26, "20");
      expect(await calculatorText(page)).toContain("Vorpin Enterprise for the whole teamCustom quoteDiscuss your team’s needs");
      expect(await calculatorText(page)).not.toContain("You save");
      await setCalculator(page, 2, "20");
      expect(await calculatorText(page)).toContain("Per-person tools for 2 people at $20 each$40a month");
      expect(await calculatorText(page)).toContain("You save $40 a month, $480 a year.");
      await setCalculator(page, 10, "3");
      expect(await calculatorText(page)).not.toContain("You save");
      await setCalculator(page, 4, "abc");
      expect(await calculatorText(page)).toContain("Per-person tools for 4 people at $0 each$0a month");
      await setCalculator(page, 4, "2000");
      expect(await calculatorText(page)).toContain("at $1,000 each$4,000a month");

      await page.goto(APEX_ORIGIN + "/pricing");
      await pageShown(page, "One price for the whole team.");
      const prices = await page.locator(".pricing-card-price strong").allTextContents();
      expect(prices).toEqual(["$0", "$10", "$35", "Custom"]);
    } finally {
      await context.close();
    }
  });

  it("reads every price in the currency the service publishes", async () => {
    const plans = {
      plans: [{ key: "free", price_cents: 0 }, { key: "basic", price_cents: 900 }, { key: "pro", price_cents: 3250 }],
      currency: "EUR",
      topup: { credits: 5000, price_cents: 900 },
    };
    await stack.control("POST", "/faults", { method: "GET", path: "/plans", status: 200, body: plans, count: 20 });
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(APEX_ORIGIN + "/");
      await pageShown(page, "More together.");
      await until("the published prices", async () => (await page.locator(".plan-card-price strong").allTextContents()).includes("€9"));
      expect(await page.locator(".plan-card-price strong").allTextContents()).toEqual(["€0", "€9", "€32.50", "Custom"]);
      const text = await calculatorText(page);
      expect(text).toContain("Per-person tools for 15 people at €20 each€300a month");
      expect(text).toContain("Vorpin Pro for the whole team€32.50a month");
      expect(text).toContain("You save €267.50 a month, €3,210 a year.");
      expect(await calculator(page).locator(".calculator-money span").textContent()).toBe("€");

      await page.goto(APEX_ORIGIN + "/pricing");
      await pageShown(page, "One price for the whole team.");
      await until("the published prices", async () => (await page.locator(".pricing-card-price strong").allTextContents()).includes("€9"));
      expect(await page.locator(".pricing-card-price strong").allTextContents()).toEqual(["€0", "€9", "€32.50", "Custom"]);
      const main = (await page.locator("main").textContent()) ?? "";
      expect(main).toContain("Top-ups of 5,000 credits for €9");
      expect(main).toContain("are in euros.");
      expect(main).not.toContain("$");
    } finally {
      await context.close();
    }
  });
});

const versionLine = (page: Page, section: string) => page.locator(`#${section} .download-meta`).first().textContent();

async function openDownloads(page: Page) {
  await page.goto(APEX_ORIGIN + "/downloads");
  await pageShown(page, "Vorpin, wherever you work.");
}

describe("downloads from checked release manifests", () => {
  it("shows a valid manifest's versions and sizes, and each processor's packages", async () => {
    await stack.control("POST", "/site/releases", { variant: "valid" });
    const { context, page } = await freshPage(stack);
    try {
      await openDownloads(page);
      await until("the manifests", async () => (await versionLine(page, "linux-download"))?.startsWith("Version 1.0.36"));
      expect(await versionLine(page, "mac-download")).toBe("Version 1.0.36 · 88 MB");
      expect(await versionLine(page, "windows-download")).toBe("Version 1.0.36 · Intel / AMD (x64). Choose a standalone installer below.");
      expect(await page.locator("#windows-download .download-file .button").allTextContents()).toEqual(["Download (42 MB)", "Download (41 MB)"]);
      expect(await page.locator("#windows-download .download-store .store-badge").count()).toBe(1);
      expect(await page.locator("#linux-download .download-file-name").allTextContents()).toEqual([
        "Vorpin_1.0.36_amd64.deb", "Vorpin-1.0.36-1.x86_64.rpm", "Vorpin_1.0.36_amd64.AppImage",
      ]);
      await page.getByRole("button", { name: "Essential only" }).click();
      await page.getByRole("button", { name: "ARM64" }).click();
      expect(await page.locator("#linux-download .download-file-name").allTextContents()).toEqual([
        "Vorpin_1.0.36_arm64.deb", "Vorpin-1.0.36-1.aarch64.rpm", "Vorpin_1.0.36_aarch64.AppImage",
      ]);
      await page.locator("#linux-download .download-install summary").click();
      await page.locator("#linux-download").scrollIntoViewIfNeeded();
      for (const size of SCREEN_SIZES) {
        await page.setViewportSize(size);
        await saveScreen(page, "site-downloads-linux");
      }
    } finally {
      await context.close();
    }
  });

  it.each([
    ["versions-disagree", "1.0.36"],
    ["bad-digest", "1.0.35"],
    ["bad-size", "1.0.35"],
    ["wrong-host", "1.0.35"],
    ["extra-file", "1.0.36"],
    ["not-json", "1.0.35"],
    ["none", "1.0.35"],
  ])("keeps the page's own release for every platform with the %s manifests", async (variant, mac) => {
    const { context, page } = await freshPage(stack);
    try {
      // A good visit first: what the page showed before does not carry into the next.
      await stack.control("POST", "/site/releases", { variant: "valid" });
      await openDownloads(page);
      await until("the valid manifests", async () => (await versionLine(page, "linux-download"))?.startsWith("Version 1.0.36"));
      await stack.control("POST", "/site/releases", { variant });
      const read = (name: string) => page.waitForResponse((r) => r.url().endsWith("/desktop/updates/" + name));
      const answers = [read("downloads.json"), read("platform-downloads.json")];
      await page.reload();
      // A refused status is judged without its body.
      for (const answer of answers) {
        const r = await answer;
        if (r.ok()) await r.finished();
      }
      await pageShown(page, "Vorpin, wherever you work.");
      // Both answers are in and judged: the page has drawn what it made of them.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await until("the Mac manifest's verdict", async () => (await versionLine(page, "mac-download"))?.startsWith("Version " + mac));
      expect(await versionLine(page, "windows-download")).toContain("Version 1.0.35 ·");
      expect(await versionLine(page, "linux-download")).toBe("Version 1.0.35. Choose the package for your Linux distribution and processor.");
      expect(await page.locator("#windows-download .download-file-name").allTextContents()).toEqual([
        "Vorpin_1.0.35_x64_en-US.msi", "Vorpin_1.0.35_x64-setup.exe",
      ]);
      await page.getByRole("button", { name: "ARM64" }).click();
      expect(await page.locator("#linux-download .download-file-name").allTextContents()).toEqual([
        "Vorpin_1.0.35_arm64.deb", "Vorpin-1.0.35-1.aarch64.rpm", "Vorpin_1.0.35_aarch64.AppImage",
      ]);
      expect(await page.locator("main .contact-error, main [role=alert]").count()).toBe(0);
    } finally {
      await context.close();
    }
  });

  it("hides the store badge when the manifest gives its flag as text", async () => {
    await stack.control("POST", "/site/releases", { variant: "store-as-text" });
    const { context, page } = await freshPage(stack);
    try {
      await openDownloads(page);
      await until("the manifests", async () => (await versionLine(page, "windows-download"))?.startsWith("Version 1.0.36"));
      expect(await page.locator("#windows-download .download-store").count()).toBe(0);
    } finally {
      await context.close();
    }
  });
});

interface LoggedPost {
  headers: Record<string, string>;
  body: Record<string, string>;
  status: number | null;
}
const contactPosts = async () =>
  (await stack.control<{ requests: (LoggedPost & { method: string })[] }>("GET", "/requests?path=/contact")).requests.filter((r) => r.method === "POST");

const solve = async (page: Page) => {
  await until("the bot check", () => page.evaluate(() => (window as unknown as { vorpinCaptcha?: { count(): number } }).vorpinCaptcha?.count() ?? 0));
  await page.evaluate(() => (window as unknown as { vorpinCaptcha: { solve(): boolean } }).vorpinCaptcha.solve());
  await until("the send button", async () => page.getByRole("button", { name: "Send your message" }).isEnabled());
};

async function fillContact(page: Page, message: string) {
  await page.getByLabel("Your name").fill("  Ada Park ");
  await page.getByLabel("Email address").fill("ada@example.test");
  await page.getByLabel("Your message").fill(message);
}

const errorLine = (page: Page) => page.locator(".contact-error").textContent();

describe("the contact form", () => {
  it("keeps the message and its request id across a time-out, with a new bot-check token and no account headers", async () => {
    await stack.control("DELETE", "/requests");
    await stack.control("POST", "/faults", { method: "POST", path: "/contact", hang: true, count: 1 });
    const { context, page } = await freshPage(stack);
    try {
      const errors = watchErrors(page);
      await page.goto(APEX_ORIGIN + "/contact");
      await pageShown(page);
      await page.getByRole("button", { name: "Essential only" }).click();
      const send = page.getByRole("button", { name: "Send your message" });
      expect(await send.isDisabled()).toBe(true);
      await page.getByRole("button", { name: "Help with Vorpin" }).click();
      await fillContact(page, "The calendar view shows last week.");
      // A forced send without a solved check only reminds.
      await page.locator("form.contact-form").evaluate((form: HTMLFormElement) => form.requestSubmit());
      expect(await errorLine(page)).toBe("Complete the security check before sending.");
      expect(await contactPosts()).toHaveLength(0);

      await solve(page);
      await send.click();
      await page.getByRole("button", { name: "Sending…" }).waitFor();
      await page.locator(".contact-error").filter({ hasText: "We couldn’t confirm delivery." }).waitFor({ timeout: 40_000 });
      expect(await errorLine(page)).toBe(
        "We couldn’t confirm delivery. Please try again; your message is still here. You can also email hello@vorpin.io.",
      );
      expect(await page.locator(".contact-error a").getAttribute("href")).toBe("mailto:hello@vorpin.io");
      expect(await page.getByLabel("Your message").inputValue()).toBe("The calendar view shows last week.");
      // The spent token is gone: the next attempt needs the check again.
      expect(await send.isDisabled()).toBe(true);
      for (const size of [...SCREEN_SIZES, { width: 390, height: 844 }]) {
        await page.setViewportSize(size);
        await page.locator(".contact-error").scrollIntoViewIfNeeded();
        await saveScreen(page, "site-contact-timeout");
      }
      await page.setViewportSize(SCREEN_SIZES[0]);

      await solve(page);
      await send.click();
      await page.getByRole("heading", { name: "Message sent. Thanks for reaching out." }).waitFor({ timeout: 30_000 });
      await saveScreen(page, "site-contact-sent");

      const posts = await contactPosts();
      expect(posts).toHaveLength(2);
      const [first, retry] = posts;
      expect(retry!.body.request_id).toBe(first!.body.request_id);
      expect(retry!.body.captcha_token).not.toBe(first!.body.captcha_token);
      for (const post of posts) {
        expect(post.headers.authorization).toBeUndefined();
        expect(post.headers["x-time-zone"]).toBeUndefined();
        expect(post.body).toMatchObject({ name: "Ada Park", email: "ada@example.test", topic: "Help with Vorpin", website: "" });
      }
      expect(retry!.status).toBe(200);
      const { messages } = await stack.control<{ messages: { request_id: string; spam: boolean }[] }>("GET", "/contact/messages");
      expect(messages.filter((m) => m.request_id === first!.body.request_id)).toEqual([expect.objectContaining({ spam: false })]);
      expect(errors.filter((e) => !e.includes("Failed to load resource"))).toEqual([]);
    } finally {
      await context.close();
    }
  }, 120_000);

  it.each([
    [400, "That email address doesn't look right. Check it and send again."],
    [429, "You have sent several messages in a few minutes. Wait a little, then try again."],
  ])("shows the message of a %s answer, and an edited message gets a new id", async (status, message) => {
    await stack.control("DELETE", "/requests");
    await stack.control("POST", "/faults", { method: "POST", path: "/contact", status, body: { code: "x", message }, count: 1 });
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(APEX_ORIGIN + "/contact");
      await pageShown(page);
      await page.getByRole("button", { name: "Essential only" }).click();
      await fillContact(page, "Can we get a plan for 40 people?");
      await solve(page);
      await page.getByRole("button", { name: "Send your message" }).click();
      await page.locator(".contact-error").filter({ hasText: message }).waitFor();
      expect(await errorLine(page)).toBe(message + " You can also email hello@vorpin.io.");
      await page.getByLabel("Your message").fill("Can we get a plan for 45 people?");
      await solve(page);
      await page.getByRole("button", { name: "Send your message" }).click();
      await page.getByRole("heading", { name: "Message sent. Thanks for reaching out." }).waitFor({ timeout: 30_000 });
      const [first, second] = await contactPosts();
      expect(second!.body.request_id).not.toBe(first!.body.request_id);
      // Another message after the thank-you starts with a new id, too.
      await page.getByRole("button", { name: "Send another message" }).click();
      expect(await page.getByLabel("Your message").inputValue()).toBe("");
    } finally {
      await context.close();
    }
  });

  it("sends the hidden field exactly as typed, and the stand-in keeps such a message out of the inbox", async () => {
    await stack.control("DELETE", "/requests");
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(APEX_ORIGIN + "/contact");
      await pageShown(page);
      await fillContact(page, "Buy cheap things here, best prices.");
      await page.locator('input[name="website"]').fill("  spam.example ", { force: true });
      expect(await page.locator('input[name="website"]').getAttribute("tabindex")).toBe("-1");
      await solve(page);
      await page.getByRole("button", { name: "Send your message" }).click();
      await page.getByRole("heading", { name: "Message sent. Thanks for reaching out." }).waitFor({ timeout: 30_000 });
      const [post] = await contactPosts();
      expect(post!.body.website).toBe("  spam.example ");
      const { messages } = await stack.control<{ messages: { request_id: string; spam: boolean }[] }>("GET", "/contact/messages");
      expect(messages.find((m) => m.request_id === post!.body.request_id)?.spam).toBe(true);
    } finally {
      await context.close();
    }
  });

  it("says so when the bot check never loads, and loads it on \"Try again\"", async () => {
    await stack.control("POST", "/outside/captcha", { mode: "hang" });
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(APEX_ORIGIN + "/contact");
      await pageShown(page);
      await page.getByRole("button", { name: "Essential only" }).click();
      await fillContact(page, "Hello there, is anyone around?");
      const failed = page.locator(".bot-check-failed");
      await failed.waitFor({ timeout: 40_000 });
      expect(await failed.textContent()).toBe("The security check couldn’t load. Try again, or email us directly.");
      expect(await page.getByRole("button", { name: "Send your message" }).isDisabled()).toBe(true);
      await failed.scrollIntoViewIfNeeded();
      await saveScreen(page, "site-contact-check-failed");
      await stack.control("POST", "/outside/captcha", { mode: "ready" });
      await failed.getByRole("button", { name: "Try again" }).click();
      await solve(page);
      await page.locator(".bot-check").scrollIntoViewIfNeeded();
      await saveScreen(page, "site-contact-check-solved");
      expect(await page.locator(".bot-check-failed").count()).toBe(0);
    } finally {
      await context.close();
    }
  }, 120_000);
});

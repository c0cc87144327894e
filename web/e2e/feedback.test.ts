// Feedback in Chromium against the stand-in: the panel with its screenshot,
// drawn from a copy of the page that runs nothing and holds no private text;
// pictures from elsewhere left out and said so; the image limits; a retry that
// repeats the report exactly; the inbox with support's reply.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { until } from "./browser";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { SCREEN_SIZES, saveScreen, screensDir } from "./screens";
import { signedInPage } from "./workspaceSignIn";
import { browser, control, requests, stack, useSignInSuite } from "./signInSuite";

useSignInSuite();

const posts = async () =>
  (await requests<Record<string, unknown> | null>("/api/v1/feedback")).filter((r) => r.method === "POST" && r.path === "/api/v1/feedback");

/** Keeps the last text of the screenshot's copy frame while it exists, so a test can read what the picture was drawn from. */
async function watchCopies(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const copies: string[] = ((window as unknown as { __copies: string[] }).__copies = []);
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          if (!(node instanceof HTMLIFrameElement) || node.title !== "Screenshot copy") continue;
          (window as unknown as { __sandboxes: (string | null)[] }).__sandboxes = [
            ...((window as unknown as { __sandboxes?: (string | null)[] }).__sandboxes ?? []),
            node.getAttribute("sandbox"),
          ];
          const index = copies.push("") - 1;
          const read = () => {
            const doc = node.contentDocument;
            if (doc?.body && doc.body.childElementCount > 0) copies[index] = doc.documentElement.outerHTML;
            if (node.isConnected) requestAnimationFrame(read);
          };
          read();
        }
      }
    }).observe(document.body, { childList: true });
  });
  return () => page.evaluate(() => (window as unknown as { __copies: string[] }).__copies);
}

const openFeedback = async (page: Page) => {
  await page.locator(".account-button").first().click();
  await page.getByRole("menuitem", { name: "Feedback" }).click();
  await page.getByRole("heading", { name: "Feedback", exact: true }).waitFor({ timeout: 30_000 });
  await page.getByText("Vorpin screenshot included automatically").waitFor({ timeout: 30_000 });
};

async function shoot(page: Page, name: string): Promise<void> {
  for (const size of SCREEN_SIZES) {
    await page.setViewportSize(size);
    await page.waitForTimeout(300);
    await saveScreen(page, name);
  }
  await page.setViewportSize(SCREEN_SIZES[0]);
}

function png(bytes: number): Buffer {
  const head = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([head, Buffer.alloc(Math.max(0, bytes - head.length), 7)]);
}

describe("the feedback panel", () => {
  it("captures a copy that runs no script and leaves out a picture from elsewhere, and says so in the report", async () => {
    const { context, page } = await signedInPage(stack, browser, "mina@vorpin.test", "/p/5eed0a01-harbor-lights-studio/home");
    try {
      await page.getByText("Harbor Lights Studio").first().waitFor({ timeout: 30_000 });
      await page.locator("main").first().waitFor();
      const copies = await watchCopies(page);
      // A picture from another origin, and elements that would run script if anything in the copy could.
      await page.evaluate((api) => {
        (window as unknown as { __ran: number }).__ran = 0;
        const box = document.createElement("div");
        box.id = "planted";
        box.innerHTML = `<img alt="elsewhere" src="${api}/api/v1/profile-photos/00000000-0000-4000-8000-000000000000.jpg" width="20" height="20">`;
        const trap = document.createElement("img");
        trap.setAttribute("src", "/not-there.png");
        trap.setAttribute("alt", "");
        trap.setAttribute("onerror", "top.__ran = (top.__ran || 0) + 1");
        box.append(trap);
        const link = document.createElement("a");
        link.href = "javascript:top.__ran=99";
        link.textContent = "planted link";
        box.append(link);
        document.querySelector("main")!.prepend(box);
      }, stack.service.apiOrigin);
      await until("the page's own trap to fire once", () => page.evaluate(() => (window as unknown as { __ran: number }).__ran === 1 || undefined));
      await openFeedback(page);
      await page.getByText("Pictures or fonts from outside Vorpin were left out of the screenshot. The report says so.").waitFor();
      const [copy] = await copies();
      expect(copy).toContain("planted link");
      expect(copy).not.toMatch(/onerror|javascript:|elsewhere/);
      expect(copy).toContain("script-src 'none'");
      expect(await page.evaluate(() => (window as unknown as { __ran: number }).__ran)).toBe(1);
      // The frame may not run scripts of its own, and is gone once the picture is drawn.
      expect(await page.evaluate(() => (window as unknown as { __sandboxes: string[] }).__sandboxes)).toEqual(["allow-same-origin"]);
      expect(await page.evaluate(() => document.querySelectorAll('iframe[title="Screenshot copy"]').length)).toBe(0);

      await page.getByLabel("Description").fill("The home would not load the credits.");
      await shoot(page, "feedback-panel");
      await page.getByRole("button", { name: "Send to Vorpin" }).click();
      await page.getByText("Received by Vorpin").waitFor({ timeout: 30_000 });
      const [sent] = await posts();
      expect(sent!.body!.screen_capture).toEqual({ status: "captured", omitted_resources: 1 });
      expect(String(sent!.body!.screenshot)).toMatch(/^data:image\/(png|jpeg);base64,/);
      // The picture itself, to look at beside the screens.
      writeFileSync(join(screensDir(), "chromium-feedback-capture.png"), Buffer.from(String(sent!.body!.screenshot).split(",")[1]!, "base64"));
      expect(sent!.body!.client_version).toMatch(/^Web /);
      await shoot(page, "feedback-received");
    } finally {
      await context.close();
    }
  });

  it("drafts the report with the workspace's bot, and restores the original wording", async () => {
    const { context, page } = await signedInPage(stack, browser, "cass@vorpin.test", "/p/5eed0a01-harbor-lights-studio/home");
    try {
      await page.getByText("Harbor Lights Studio").first().waitFor({ timeout: 30_000 });
      await openFeedback(page);
      const section = page.locator(".feedback-drafting");
      await section.locator("summary").click({ timeout: 30_000 });
      await page.getByLabel("Description").fill("It broke");
      const chooser = section.getByLabel("Company bot");
      if (await chooser.count()) await chooser.selectOption({ index: 1 });
      await section.getByRole("button", { name: /^Ask .+ to draft$/ }).click();
      await section.getByText("What did you expect to happen, and what happened instead?").waitFor({ timeout: 30_000 });
      await section.getByLabel("Your answer").fill("the board to open, it stayed blank");
      await section.getByRole("button", { name: /^Answer / }).click();
      const use = section.getByRole("button", { name: "Use this draft" });
      await use.waitFor({ timeout: 30_000 });
      await use.click();
      expect(await page.getByLabel("Description").inputValue()).toMatch(/^Problem: It broke\. the board to open, it stayed blank\./);
      await shoot(page, "feedback-drafting");
      await page.getByRole("button", { name: "Restore original" }).click();
      expect(await page.getByLabel("Description").inputValue()).toBe("It broke");
    } finally {
      await context.close();
    }
  });

  it("holds no trace of a new token in the copy or the report", async () => {
    const { context, page } = await signedInPage(stack, browser, "cass@vorpin.test", "/account?tab=api");
    try {
      await page.getByRole("button", { name: "Make a token" }).click({ timeout: 30_000 });
      await page.getByLabel("Where it is used").fill("Scripts");
      await page.getByRole("button", { name: "Make token" }).click();
      const token = (await page.locator(".copy-field", { hasText: "Your new token" }).locator("code").textContent())!;
      const secret = token.slice(4);
      const copies = await watchCopies(page);
      await openFeedback(page);
      const [copy] = await copies();
      expect(copy).toContain("Your tokens");
      expect(copy).not.toContain(secret);
      expect(copy).not.toContain(secret.slice(0, 12));
      await page.getByLabel("Description").fill("Checking the token stays private.");
      await page.getByRole("button", { name: "Send to Vorpin" }).click();
      await page.getByText("Received by Vorpin").waitFor({ timeout: 30_000 });
      const [sent] = await posts();
      expect(JSON.stringify(sent!.body)).not.toContain(secret);
    } finally {
      await context.close();
    }
  });

  it("refuses a fourth image and one over 3 MB, and retries an unconfirmed send with the same body", async () => {
    const { context, page } = await signedInPage(stack, browser, "adam@vorpin.test", "/account");
    try {
      await page.getByRole("heading", { name: "Your picture" }).waitFor({ timeout: 30_000 });
      await openFeedback(page);
      const input = page.locator('input[aria-label="Additional images"]');
      await input.setInputFiles({ name: "big.png", mimeType: "image/png", buffer: png(4_000_000) });
      await page.getByText("Choose PNG or JPEG images up to 3 MB each.").waitFor();
      await input.setInputFiles([1, 2, 3].map((n) => ({ name: `shot-${n}.png`, mimeType: "image/png", buffer: png(2000 + n) })));
      await page.getByRole("button", { name: "Remove additional image 3" }).waitFor();
      expect(await page.getByRole("button", { name: "Add images" }).isDisabled()).toBe(true);
      // A pasted fourth one is refused too.
      await page.getByLabel("Description").focus();
      await page.evaluate(() => {
        const data = new DataTransfer();
        data.items.add(new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1])], "four.png", { type: "image/png" }));
        document.activeElement!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      });
      await page.getByText("You can add up to three images to this report.").waitFor();

      await page.getByLabel("Description").fill("Three screenshots of the problem.");
      await control("POST", "/faults", { method: "POST", path: "/api/v1/feedback", status: 503 });
      await page.getByRole("button", { name: "Send to Vorpin" }).click();
      await page.getByText("Delivery could not be confirmed. Retry the same submission when Vorpin is reachable.").waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: "Retry submission" }).click();
      await page.getByText("Received by Vorpin").waitFor({ timeout: 30_000 });
      const [first, second] = await posts();
      expect(second!.body).toEqual(first!.body);
      expect((second!.body!.attachments as string[]).length).toBe(3);
      const reports = (await control<{ reports: { id: string }[] }>("GET", "/feedback")).reports;
      expect(reports.map((r) => r.id)).toEqual([first!.body!.id]);
    } finally {
      await context.close();
    }
  });

  it("shows support's reply in My feedback, and the resolved notice until it is read", async () => {
    const { context, page } = await signedInPage(stack, browser, "victor@vorpin.test", "/account");
    try {
      await page.getByRole("heading", { name: "Your picture" }).waitFor({ timeout: 30_000 });
      await openFeedback(page);
      await page.getByLabel("Description").fill("The picture will not save.");
      await page.getByRole("button", { name: "Send to Vorpin" }).click();
      await page.getByRole("link", { name: "View in My feedback" }).click({ timeout: 30_000 });
      await page.getByRole("heading", { name: "Replies" }).waitFor({ timeout: 30_000 });
      const [report] = (await control<{ reports: { id: string }[] }>("GET", "/feedback")).reports;
      await control("POST", "/feedback/reply", { feedback: report!.id, body: "Which picture was it?" });
      await page.getByText("Which picture was it?").waitFor({ timeout: 30_000 });
      await page.getByLabel("Reply to Vorpin support").fill("A large PNG.");
      await page.getByRole("button", { name: "Send reply" }).click();
      await page.getByText("A large PNG.", { exact: true }).waitFor();
      await shoot(page, "feedback-item");
      await page.goto(stack.webOrigin + "/feedback");
      await page.getByRole("heading", { name: "My feedback" }).waitFor({ timeout: 30_000 });
      await control("POST", "/feedback/resolve", { feedback: report!.id, note: "Fixed in 1.4." });
      const notice = page.getByRole("complementary", { name: "Feedback notification" });
      await notice.waitFor({ timeout: 30_000 });
      await shoot(page, "feedback-inbox");
      await notice.getByRole("link").click();
      await page.getByText("Fixed in 1.4.").waitFor({ timeout: 30_000 });
      await notice.waitFor({ state: "detached", timeout: 30_000 });
    } finally {
      await context.close();
    }
  });
});

// The account page in Chromium against the stand-in: every tab on screen, the
// picture, the name, the data export and closing, personal tokens, the
// messaging apps, a calendar's failed return and outside apps' consent.
import { createHash, randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { until } from "./browser";
import { saveScreen } from "./screens";
import { signInSeed } from "./standInCalls";
import { signedInPage } from "./workspaceSignIn";
import { browser, control, requests, shootSizes, stack, useSignInSuite } from "./signInSuite";

useSignInSuite();


const TABS = [
  ["profile", "Your picture"],
  ["calendars", "Your calendar"],
  ["alerts", "Notifications on this device"],
  ["keys", "Add a key"],
  ["api", "Your tokens"],
  ["safety", "Blocked people"],
  ["data", "Get a copy of your data"],
] as const;

describe("the account page", () => {
  it("shows every tab, Profile first and for an unknown key", async () => {
    const { context, page } = await signedInPage(stack, browser, "cass@vorpin.test", "/account");
    try {
      await page.getByRole("heading", { name: "Your account" }).waitFor({ timeout: 30_000 });
      await page.getByRole("heading", { name: "Your picture" }).waitFor();
      for (const [key, heading] of TABS) {
        await page.goto(stack.webOrigin + "/account?tab=" + key);
        await page.getByText(heading, { exact: true }).first().waitFor({ timeout: 30_000 });
        await page.waitForTimeout(300);
        await shootSizes(page, "account-" + key);
      }
      await page.goto(stack.webOrigin + "/account?tab=nothing");
      await page.getByRole("heading", { name: "Your picture" }).waitFor({ timeout: 30_000 });
    } finally {
      await context.close();
    }
  }, 240_000);

  it("saves a 4000 x 3000 photo as its centred 256 x 256 square, and a name only trimmed and not blank", async () => {
    const { context, page } = await signedInPage(stack, browser, "adam@vorpin.test", "/account");
    try {
      await page.getByRole("button", { name: "Choose picture" }).waitFor({ timeout: 30_000 });
      // Left and right quarters red, the centre square blue: the saved square is blue to its edges.
      const png = await page.evaluate(async () => {
        const canvas = document.createElement("canvas");
        canvas.width = 4000;
        canvas.height = 3000;
        const c = canvas.getContext("2d")!;
        c.fillStyle = "#ff0000";
        c.fillRect(0, 0, 4000, 3000);
        c.fillStyle = "#0000ff";
        c.fillRect(500, 0, 3000, 3000);
        const blob = await new Promise<Blob>((r) => canvas.toBlob((b) => r(b!), "image/png"));
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let text = "";
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
      });
      await page.locator('input[type="file"][aria-label="Picture file"]').setInputFiles({ name: "wide.png", mimeType: "image/png", buffer: Buffer.from(png, "base64") });
      await page.getByRole("button", { name: "Save picture" }).click();
      await until("the saved picture", async () => (await requests("/me/photo")).find((r) => r.method === "PUT" && r.status === 200));
      const saved = (await requests("/me/photo")).find((r) => r.method === "PUT")!.body as { image: string };
      const corners = await page.evaluate(async (b64) => {
        const img = new Image();
        img.src = "data:image/jpeg;base64," + b64;
        await img.decode();
        const c = document.createElement("canvas");
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext("2d")!;
        g.drawImage(img, 0, 0);
        const at = (x: number, y: number) => Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3));
        return { width: img.width, height: img.height, left: at(2, 128), right: at(253, 128), centre: at(128, 128) };
      }, saved.image);
      expect([corners.width, corners.height]).toEqual([256, 256]);
      for (const px of [corners.left, corners.right, corners.centre]) {
        expect(px[2]).toBeGreaterThan(200);
        expect(px[0]).toBeLessThan(60);
      }
      await page.getByRole("button", { name: "Remove picture" }).waitFor();

      const name = page.getByRole("textbox", { name: "Name" });
      const save = page.getByRole("button", { name: "Save", exact: true });
      await name.fill("    ");
      expect(await save.isDisabled()).toBe(true);
      await name.fill("  Adam   R  Reyes ");
      await save.click();
      await page.getByText("Your name is saved.").waitFor();
      expect(await name.inputValue()).toBe("Adam R Reyes");
      await shootSizes(page, "account-profile-saved");
    } finally {
      await context.close();
    }
  });

  it("downloads a real data file, and keeps a workspace owner signed in with the workspace listed when closing", async () => {
    const { context, page } = await signedInPage(stack, browser, "omar@vorpin.test", "/account?tab=data");
    try {
      await page.getByRole("button", { name: "Download my data" }).waitFor({ timeout: 30_000 });
      const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Download my data" }).click()]);
      expect(download.suggestedFilename()).toBe("vorpin-my-data.json");
      const data = JSON.parse(readFileSync((await download.path())!, "utf8")) as { profile: { email: string }; workspaces: { name: string }[] };
      expect(data.profile.email).toBe("omar@vorpin.test");
      expect(data.workspaces.map((w) => w.name)).toContain("Open Garden");

      await page.getByRole("button", { name: "Close my account" }).click();
      await page.getByRole("button", { name: "Close it for good" }).click();
      const refusal = page.getByRole("alert").filter({ hasText: "Open Garden" });
      await refusal.waitFor();
      expect(await refusal.getByRole("link", { name: "Open Garden" }).getAttribute("href")).toBe("/p/5eed0b02/people");
      expect(new URL(page.url()).pathname).toBe("/account");
      await page.getByRole("heading", { name: "Your account" }).waitFor();
      await shootSizes(page, "account-close-refused");
    } finally {
      await context.close();
    }
  });
});

describe("personal tokens", () => {
  it("shows a new token once, in fields marked for feedback to hide, and never lists it again", async () => {
    const { context, page } = await signedInPage(stack, browser, "mina@vorpin.test", "/account?tab=api");
    try {
      await page.getByRole("button", { name: "Make a token" }).click({ timeout: 30_000 });
      const make = page.getByRole("button", { name: "Make token" });
      expect(await make.isDisabled()).toBe(true);
      await page.getByLabel("Where it is used").fill("Claude Code on my laptop");
      await page.getByText("Only read", { exact: true }).click();
      await make.click();
      const field = page.locator(".copy-field", { hasText: "Your new token" });
      await field.waitFor();
      const token = (await field.locator("code").textContent())!;
      expect(token).toMatch(/^vor_/);
      // Every element that shows it is marked.
      const marked = await page.evaluate((t) => {
        const holders = [...document.querySelectorAll("code")].filter((e) => e.textContent?.includes(t));
        return holders.map((e) => e.closest("[data-feedback-redact]") !== null);
      }, token);
      expect(marked.length).toBe(4);
      expect(marked.every(Boolean)).toBe(true);
      await shootSizes(page, "account-api-new-token");

      await page.reload();
      await page.getByText("Claude Code on my laptop").waitFor({ timeout: 30_000 });
      expect(await page.content()).not.toContain(token);
      const mina = await signInSeed(stack.service, { email: "mina@vorpin.test", password: "demo-mina-pass" });
      const listed = await (await fetch(stack.service.apiOrigin + "/api/v1/me/tokens", { headers: { Authorization: "Bearer " + mina.token } })).text();
      expect(listed).not.toContain(token);
      expect(listed).toContain(token.slice(-4));
    } finally {
      await context.close();
    }
  });
});

describe("messaging apps and calendars", () => {
  it("connects Telegram once Start is pressed, and WhatsApp only with six digits", async () => {
    const { context, page } = await signedInPage(stack, browser, "sana@vorpin.test", "/account?tab=alerts");
    try {
      const popup = context.waitForEvent("page");
      await page.getByRole("button", { name: "Connect Telegram" }).click({ timeout: 30_000 });
      await (await popup).close().catch(() => undefined);
      await page.getByText("Waiting for you to press Start in Telegram…").waitFor();
      await control("POST", "/connections/telegram/press-start", { person: "sana", account: "@sana" });
      await page.getByText("Telegram is connected.").waitFor({ timeout: 15_000 });
      await page.getByText("Connected to @sana").waitFor();

      const send = page.getByRole("button", { name: "Send a code" });
      await page.getByLabel("Your number, with its country code").fill("+27 82");
      expect(await send.isDisabled()).toBe(true);
      await page.getByLabel("Your number, with its country code").fill("+27 82 123 4567");
      await send.click();
      const codeField = page.getByLabel(/^Code sent to /);
      await codeField.waitFor();
      const { code } = await control<{ code: string }>("GET", "/connections/whatsapp/code?person=sana");
      const connect = page.getByRole("button", { name: "Connect", exact: true });
      await codeField.fill(code.slice(0, 5));
      expect(await connect.isDisabled()).toBe(true);
      await codeField.fill(code);
      await connect.click();
      await page.getByText("WhatsApp is connected.").waitFor();
      await page.getByText("Connected to +27821234567").waitFor();
      await page.getByRole("button", { name: "Send me a test" }).click();
      await page.getByText("Sent. It should arrive in a few seconds.").waitFor();
      await shootSizes(page, "account-alerts-connected");
    } finally {
      await context.close();
    }
  });

  it("connects a calendar through the provider's page, and shows a provider's error as plain text", async () => {
    const { context, page } = await signedInPage(stack, browser, "omar@vorpin.test", "/account?tab=calendars");
    try {
      await page.getByRole("button", { name: "Connect Google Calendar" }).click({ timeout: 30_000 });
      await page.getByRole("button", { name: "Allow" }).click({ timeout: 30_000 });
      await page.getByText("Google Calendar is connected. Meetings you are invited to will be added to it.").waitFor({ timeout: 30_000 });
      await page.getByText("Connected as omar@vorpin.test").waitFor();
      expect(new URL(page.url()).searchParams.has("connected")).toBe(false);

      const markup = '<img src="/nothing.png" onerror="window.__ran = true"><b>bold</b>';
      await page.goto(stack.webOrigin + "/account?tab=calendars&error=access_denied&error_description=" + encodeURIComponent(markup));
      const line = page.getByRole("alert").filter({ hasText: "bold" });
      await line.waitFor({ timeout: 30_000 });
      expect(await line.textContent()).toBe(markup);
      expect(await line.locator("b, img").count()).toBe(0);
      expect(await page.evaluate(() => (window as unknown as { __ran?: boolean }).__ran === true)).toBe(false);
    } finally {
      await context.close();
    }
  });
});

describe("outside apps' consent", () => {
  it("refuses an unsafe challenge before asking the service, and approves a safe one", async () => {
    const redirect = "http://127.0.0.1:33418/callback";
    const { client_id } = await control<{ client_id: string }>("POST", "/oauth/clients", { name: "Claude Code", redirect_uris: [redirect] });
    const verifier = randomBytes(32).toString("base64url");
    const challenge = createHash("sha256").update(verifier).digest("base64url");
    const address = (method: string, value: string) =>
      "/oauth/authorize?" + new URLSearchParams({
        response_type: "code", client_id, redirect_uri: redirect, code_challenge: value, code_challenge_method: method, scope: "vorpin:write", state: "s-42",
      }).toString();
    const { context, page } = await signedInPage(stack, browser, "cass@vorpin.test", address("plain", challenge));
    try {
      const refused = "This app didn't start sign-in safely, so Vorpin won't connect it. Update the app and try again.";
      await page.getByText(refused).waitFor({ timeout: 30_000 });
      await page.goto(stack.webOrigin + address("S256", challenge.slice(1)));
      await page.getByText(refused).waitFor({ timeout: 30_000 });
      expect(await requests("/api/v1/oauth/client")).toEqual([]);

      await page.goto(stack.webOrigin + address("S256", challenge));
      await page.getByRole("heading", { name: "Claude Code wants to use your Vorpin" }).waitFor({ timeout: 30_000 });
      expect(await page.getByLabel("Read and change").isChecked()).toBe(true);
      await page.getByText("Afterwards you go back to 127.0.0.1:33418.").waitFor();
      await shootSizes(page, "consent-page");
      const leaving = page.waitForRequest((r) => r.url().startsWith(redirect), { timeout: 30_000 });
      await page.getByRole("button", { name: "Allow" }).click();
      const back = new URL((await leaving).url());
      expect(back.searchParams.get("state")).toBe("s-42");
      expect(back.searchParams.get("code")).toBeTruthy();
    } finally {
      await context.close();
    }
  });
});

describe("own availability in the account menu", () => {
  it("refuses an out-of-office ending in the past, turns available by itself after its end, and lets In a Call win", async () => {
    const { context, page } = await signedInPage(stack, browser, "victor@vorpin.test", "/account");
    try {
      await page.getByRole("heading", { name: "Your account" }).waitFor({ timeout: 30_000 });
      await page.locator(".account-button").first().click();
      const chooser = page.getByLabel("Your availability");
      await chooser.selectOption("out_of_office", { timeout: 30_000 });
      await page.getByLabel("End automatically").check();
      await page.getByLabel("Return at").fill("2020-01-01T09:00");
      await page.getByText("Choose a future date and time.").waitFor();
      expect(await page.getByRole("button", { name: "Save out of office" }).isDisabled()).toBe(true);
      await saveScreen(page, "availability-past-end");
      await page.getByRole("button", { name: "Cancel" }).click();

      // An out-of-office that ends in a few seconds, then a call on top of it.
      await control("PUT", "/availability", { person: "victor", status: "out_of_office", ends_at: new Date(Date.now() + 6000).toISOString() });
      await page.evaluate(() => window.dispatchEvent(new Event("vorpin.availability")));
      const label = page.locator(".availability-label");
      await label.filter({ hasText: /^Out of Office since .+ until / }).waitFor({ timeout: 15_000 });
      await until("available again by itself", async () => ((await label.count()) === 0 && (await chooser.inputValue()) === "available") || undefined, 30_000);

      await control("PUT", "/availability", { person: "victor", status: "away", in_call_until: new Date(Date.now() + 600_000).toISOString() });
      await page.evaluate(() => window.dispatchEvent(new Event("vorpin.availability")));
      await label.filter({ hasText: /^In a Call$/ }).waitFor({ timeout: 15_000 });
    } finally {
      await context.close();
    }
  });
});

// "Skills and tools" in Chromium against the stand-in: skills from files, a real MCP
// tool server of the test's own (over TLS by its name, in the test namespace), plugins
// bought on the stand-in's payment page, and connectors signed in on its provider pages.
import type { Browser, Page } from "playwright-core";
import { strToU8, zipSync } from "fflate";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { SCREEN_SIZES, saveScreen } from "./screens";
import { startSignInStack, type SignInStack } from "./signinStack";
import { controlCalls } from "./standInCalls";
import { startTestTools, type TestTools } from "./toolServer";
import { signedInPage } from "./workspaceSignIn";

let stack: SignInStack;
let browser: Browser;
let tools: TestTools;
const control = controlCalls(() => stack.service);
const STUDIO = "/p/5eed0a01-harbor-lights-studio";
const TOKEN = "mcp-token-e2e-Zq81";

beforeAll(async () => {
  tools = await startTestTools(TOKEN);
  stack = await startSignInStack();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
  await tools?.stop();
});

beforeEach(async () => {
  await control("POST", "/reset");
  // The test's own tool server lives on a loopback address: the stand-in reaches it only by this setting.
  await control("PUT", "/extensions/trusted-origins", { origins: [tools.origin] });
  tools.failing(false);
});

interface Logged {
  method: string;
  path: string;
  body: unknown;
  status: number | null;
}
const requests = async (path: string) => (await control<{ requests: Logged[] }>("GET", "/requests?path=" + encodeURIComponent(path))).requests;

async function open(email: string, path: string): Promise<Page> {
  const { page } = await signedInPage(stack, browser, email, path);
  await page.getByRole("heading", { name: "Skills and tools" }).waitFor({ timeout: 60_000 });
  return page;
}

async function screens(page: Page, name: string): Promise<void> {
  for (const size of SCREEN_SIZES) {
    await page.setViewportSize(size);
    await saveScreen(page, name);
  }
  await page.setViewportSize(SCREEN_SIZES[0]);
}

describe("the return pages of a provider sign-in", () => {
  it("keep every return_to inside the app, show a provider's description as text, and connect nothing on a refusal", async () => {
    const { page } = await signedInPage(stack, browser, "adam@vorpin.test", "/");
    for (const returnTo of ["//evil.example", "/\\evil.example", "https://evil.example", "javascript:alert(1)"]) {
      await control("POST", "/faults", { method: "POST", path: "/api/v1/oauth/google/finish", status: 200, body: { return_to: returnTo } });
      await page.goto(stack.webOrigin + "/connect/google?code=c0de&state=st4te");
      await page.waitForURL((u) => u.origin === stack.webOrigin && u.pathname === "/", { timeout: 30_000 });
    }

    await page.goto(stack.webOrigin + "/connect/google?error=access_denied&state=x");
    await page.getByText("You chose not to allow it, so nothing was connected.").waitFor({ timeout: 30_000 });
    const markup = '<img src=x onerror="window.__shown=1">Server <b>broke</b>';
    await page.goto(stack.webOrigin + "/connect/microsoft?error=server_error&error_description=" + encodeURIComponent(markup));
    await page.getByText("Microsoft did not finish signing in. Try again.").waitFor({ timeout: 30_000 });
    expect(await page.locator(".connect-detail").textContent()).toBe(markup);
    expect(await page.evaluate(() => [document.querySelectorAll(".connect-finish img, .connect-finish b").length, (window as { __shown?: number }).__shown ?? 0])).toEqual([0, 0]);
    await page.goto(stack.webOrigin + "/connect/github");
    await page.getByText("That link is missing something. Start again from your workspace, under Skills and tools.").waitFor();
    expect((await requests("/api/v1/oauth/microsoft/finish")).length + (await requests("/api/v1/connectors/github/finish")).length).toBe(0);
  });
});

describe("skills", () => {
  it("refuses a file over 3 MB before sending, names notes.TXT after the file, and sends a 3 MB .zip", async () => {
    const page = await open("adam@vorpin.test", STUDIO + "/extensions");
    await page.getByText("No skills yet. Add one above, or install a plugin that comes with some.").waitFor();
    await screens(page, "extensions-skills-empty");
    const input = page.getByLabel("Choose a file");
    await input.setInputFiles({ name: "SKILL.md", mimeType: "text/markdown", buffer: Buffer.alloc(3_145_729, 97) });
    await page.getByText("That file is over 3 MB.").waitFor();
    expect((await requests("/api/v1/projects/5eed0a01/skills")).filter((r) => r.method === "POST")).toEqual([]);

    await input.setInputFiles({ name: "notes.TXT", mimeType: "text/plain", buffer: Buffer.from("Keep meeting notes short.") });
    await page.getByText("The skill \u201cnotes\u201d is added.").waitFor();

    const files: Record<string, Uint8Array> = { "SKILL.md": strToU8("---\nname: big-pack\ndescription: Many notes\n---\nRead them.") };
    let seed = 11;
    for (let i = 0; i < 19; i++) {
      let text = "";
      while (text.length < 160_000) {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        text += seed.toString(36);
      }
      files[`notes-${i}.txt`] = strToU8(text);
    }
    const zip = zipSync(files, { level: 0 });
    expect(zip.length).toBeGreaterThan(3_000_000);
    await input.setInputFiles({ name: "pack.zip", mimeType: "application/zip", buffer: Buffer.from(zip) });
    await page.getByText("The skill \u201cbig-pack\u201d is added.").waitFor({ timeout: 30_000 });
    const sent = (await requests("/api/v1/projects/5eed0a01/skills")).filter((r) => r.method === "POST");
    expect(sent.map((r) => [(r.body as { kind: string }).kind, r.status])).toEqual([["text", 201], ["zip", 201]]);
    expect(sent[0]!.body).toMatchObject({ name: "notes", text: "Keep meeting notes short." });
    await page.getByText("Many notes · 19 files").waitFor();

    await page.getByRole("button", { name: "big-pack", exact: true }).click();
    await page.getByRole("dialog", { name: "big-pack" }).getByText("Also holds: ").waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("switch", { name: "notes is on" }).click();
    await until("the switch to be stored", async () => {
      const answer = await page.evaluate(async () => document.querySelector('[role="switch"][aria-label="notes is on"]')?.getAttribute("aria-checked"));
      return answer === "false";
    });
    await screens(page, "extensions-skills");
  });
});

describe("tool servers", () => {
  it("connects the test MCP server with only its read-only tool on, stores a switch, lists renamed tools, and refuses private addresses", async () => {
    const page = await open("adam@vorpin.test", STUDIO + "/extensions?tab=tools");
    await page.getByText("No servers connected.").waitFor();
    const form = page.getByRole("form", { name: "Connect a server" });
    await form.getByLabel("Name").fill("Notes");
    await form.getByLabel("Address").fill("http://127.0.0.1:9/mcp");
    await form.getByLabel("Token, if it needs one").fill(TOKEN);
    expect(await form.getByLabel("Token, if it needs one").getAttribute("data-feedback-redact")).toBe("");
    await form.getByRole("button", { name: "Connect" }).click();
    await page.getByText("Use an https address without a user name or password.").waitFor();
    await form.getByLabel("Address").fill("https://10.0.0.1/");
    await form.getByRole("button", { name: "Connect" }).click();
    await page.getByText("That address is not allowed. Use a public https address without a user name or password.").waitFor({ timeout: 30_000 });

    await form.getByLabel("Address").fill(tools.url);
    await form.getByRole("button", { name: "Connect" }).click();
    await page.getByText("Connected. Its read-only tools are on.").waitFor({ timeout: 30_000 });
    await page.getByText(tools.url + " · 1 of 2 tools on · token ending Zq81").waitFor();
    await page.getByRole("button", { name: "Notes", exact: true }).click();
    expect(await page.getByRole("switch", { name: "read_notes is on" }).getAttribute("aria-checked")).toBe("true");
    expect(await page.getByRole("switch", { name: "write_note is on" }).getAttribute("aria-checked")).toBe("false");
    await page.getByText("May change things").waitFor();
    await page.getByRole("switch", { name: "write_note is on" }).click();
    await page.getByText(tools.url + " · 2 of 2 tools on · token ending Zq81").waitFor();
    const patched = (await requests("/api/v1/mcp/*")).filter((r) => r.method === "PATCH");
    expect(patched.map((r) => [r.body, r.status])).toEqual([[{ tools: { write_note: true } }, 200]]);

    tools.rename("read_notes", "read_all_notes");
    await page.getByRole("button", { name: "Ask Notes for its tools again" }).click();
    await page.getByText("Tools refreshed.").waitFor({ timeout: 30_000 });
    await page.getByRole("switch", { name: "read_all_notes is on" }).waitFor();
    await screens(page, "extensions-tools");

    tools.failing(true);
    await page.getByRole("button", { name: "Ask Notes for its tools again" }).click();
    await page.getByText(/^The last call failed: /).waitFor({ timeout: 30_000 });
  });
});

describe("plugins", () => {
  it("sends 500.004 as 50,000 cents, refuses 500.01, and lets the owner buy a paid plugin before installing it", async () => {
    const page = await open("olivia@vorpin.test", STUDIO + "/extensions?tab=plugins");
    await page.getByText("No plugins are listed yet. Be the first to publish one below.").waitFor();
    await page.getByRole("button", { name: "New plugin" }).click();
    const dialog = page.getByRole("dialog", { name: "Publish a plugin" });
    await dialog.getByLabel("Name", { exact: true }).fill("Launch Kit");
    await dialog.getByLabel("One line about it").fill("Everything for a launch");
    expect(JSON.parse(await dialog.getByLabel("What it brings (JSON)").inputValue())).toMatchObject({ skills: [{ name: "weekly-report" }], mcp_servers: [], connectors: ["github"] });
    await dialog.getByLabel("Price in US dollars (0 is free)").fill("500.01");
    await dialog.getByRole("button", { name: "Send for review" }).click();
    await dialog.getByText("A price is between $0 and $500.").waitFor();
    expect((await requests("/api/v1/plugins")).filter((r) => r.method === "POST")).toEqual([]);
    await dialog.getByLabel("Price in US dollars (0 is free)").fill("500.004");
    await screens(page, "extensions-publish");
    await dialog.getByRole("button", { name: "Send for review" }).click();
    await page.getByText("Sent for review. You will see it here once it is listed.").waitFor();
    const posted = (await requests("/api/v1/plugins")).filter((r) => r.method === "POST");
    expect(posted.map((r) => (r.body as { price_cents: number }).price_cents)).toEqual([50_000]);
    await page.getByText("v1.0.0 · In review").waitFor();

    await control("POST", "/plugins/review", { slug: "launch-kit", status: "approved" });
    await control("PUT", "/extensions/switches", { hold_payments: true });
    await page.reload();
    await page.getByRole("button", { name: "Launch Kit" }).first().click();
    const sheet = page.getByRole("dialog", { name: "Launch Kit" });
    await sheet.getByRole("button", { name: "Buy for $500" }).waitFor();
    expect(await sheet.getByRole("button", { name: "Install" }).count()).toBe(0);
    await screens(page, "extensions-plugin-sheet");
    await sheet.getByRole("button", { name: "Buy for $500" }).click();
    await page.getByRole("button", { name: "Pay $500.00" }).click({ timeout: 30_000 });
    await page.waitForURL((u) => u.pathname === "/p/5eed0a01/extensions" || u.pathname === STUDIO + "/extensions", { timeout: 30_000 });
    await page.getByText("Thank you. Your payment is being confirmed.").waitFor({ timeout: 30_000 });
    // The workspace's plugins are read again while the payment is confirmed.
    const reads = async () => (await requests("/api/v1/projects/5eed0a01/plugins")).filter((r) => r.method === "GET").length;
    const before = await reads();
    await until("two reloads after the return", async () => (await reads()) >= before + 2, 30_000);
    await control("POST", "/extensions/confirm-payments");
    await until("the purchase to be seen", async () => {
      const list = (await requests("/api/v1/projects/5eed0a01/plugins")).filter((r) => r.method === "GET");
      return list.length > before + 2;
    }, 30_000);
    await page.getByRole("tab", { name: "Plugins" }).waitFor();
    await page.getByRole("button", { name: "Launch Kit" }).first().click();
    await page.getByRole("dialog", { name: "Launch Kit" }).getByRole("button", { name: "Install" }).waitFor({ timeout: 30_000 });
    await page.getByRole("dialog", { name: "Launch Kit" }).getByText(/· bought/).waitFor();
    await page.getByRole("dialog", { name: "Launch Kit" }).getByRole("button", { name: "Install" }).click();
    await page.getByText("Launch Kit is installed.").waitFor({ timeout: 30_000 });
    await page.keyboard.press("Escape");
    await page.getByText("Version 1.0.0").waitFor();
    await screens(page, "extensions-plugins");
  });
});

describe("connectors", () => {
  it("connects GitHub, Google Drive and OneDrive through the provider pages, and a refused sign-in connects nothing", async () => {
    const page = await open("adam@vorpin.test", STUDIO + "/extensions?tab=connectors");
    await page.getByRole("button", { name: "Connect GitHub" }).waitFor({ timeout: 30_000 });
    await screens(page, "extensions-connectors-empty");

    await page.getByRole("button", { name: "Connect GitHub" }).click();
    await page.getByRole("button", { name: "Install" }).click({ timeout: 30_000 });
    await page.getByText("GitHub is connected to adam.").waitFor({ timeout: 30_000 });
    await page.getByRole("tab", { name: "Connectors" }).click();
    await page.getByText("Connected to adam through the Vorpin GitHub app").waitFor({ timeout: 30_000 });

    await page.getByRole("button", { name: "Connect Google Drive" }).click();
    await page.getByRole("button", { name: "Cancel" }).click({ timeout: 30_000 });
    await page.getByText("You chose not to allow it, so nothing was connected.").waitFor({ timeout: 30_000 });
    await page.goto(stack.webOrigin + STUDIO + "/extensions?tab=connectors");
    await page.getByRole("button", { name: "Connect Google Drive" }).click({ timeout: 30_000 });
    await page.getByRole("button", { name: "Allow" }).click({ timeout: 30_000 });
    await page.getByText("Google Drive is connected. Pick files to share from its folder in Files.").waitFor({ timeout: 30_000 });
    await page.getByText("Connected as adam@vorpin.test", { exact: true }).waitFor();
    expect(new URL(page.url()).search).toBe("?tab=connectors");

    await page.getByRole("button", { name: "Connect OneDrive or SharePoint" }).click();
    await page.getByRole("button", { name: "Allow" }).click({ timeout: 30_000 });
    await page.getByText("Connected as adam@vorpin.test · no folder chosen yet").waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Choose a folder" }).click();
    const chooser = page.getByRole("dialog", { name: "Choose the workspace's folder" });
    expect(await chooser.getByRole("button", { name: "Use this folder" }).isDisabled()).toBe(true);
    await chooser.getByRole("button", { name: "Team Site" }).click();
    await chooser.getByRole("button", { name: "Projects" }).click();
    await chooser.getByText("No folders inside. You can use this one.").waitFor();
    await chooser.getByRole("button", { name: "Use \u201cProjects\u201d" }).click();
    await page.getByText("The workspace can now see \u201cProjects\u201d.").waitFor();
    await page.getByText("Connected as adam@vorpin.test · Projects").waitFor();

    const webhook = page.getByLabel("Slack webhook address");
    expect(await webhook.getAttribute("data-feedback-redact")).toBe("");
    // A 19-character address cannot be sent.
    await webhook.fill("https://hooks.slack");
    expect(await page.getByRole("button", { name: "Connect Slack" }).isDisabled()).toBe(true);
    await webhook.fill("https://hooks.slack.com/services/T000/B000/XXXXXXXXXXXXabcd");
    await page.getByRole("button", { name: "Connect Slack" }).click();
    await page.getByText("Connected. Look for Vorpin's hello in your Slack channel.").waitFor();
    await screens(page, "extensions-connectors");
  });
});

// Files in the shell, signed in for real against the stand-in: 20,000,000-byte files
// go up through the shell's upload relay to the storage host (its real name over
// TLS), to a workspace's files page and to My Files, from where one is sent to the
// same person's browser, which is asked about it once and saves the same bytes. Needs the namespace of scripts/netns.sh --host <storage
// host> (test-all.sh sets it up).
import { createHash } from "node:crypto";
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { useDesktop } from "./fixture";
import { SCREEN_SIZES, saveMainScreens } from "./screens";
import { approveInBrowser, openShellSignIn, pressContinue, startSignInStack, WEB, type SignInStack } from "./shell_sign_in";

const BYTES = 20_000_000;
const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
let email: string;

beforeAll(async () => {
  if (!(process.env.VORPIN_TLS_HOSTS ?? "").trim())
    throw new Error("run this file inside scripts/netns.sh --host <storage host> (scripts/test-all.sh does)");
  stack = await startSignInStack(desktop, { storageTls: true });
  await openShellSignIn(stack.app);
  email = await approveInBrowser(stack, await pressContinue(stack));
  await stack.app.waitIn("main", `return location.pathname !== "/signin" && localStorage.getItem("vorpin.session")`, "the shell's sign-in");
});

// The same bytes on both sides: a pattern that a lost or repeated range would break.
const PATTERN = `const bytes = new Uint8Array(${BYTES}); for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + (i >> 16)) & 255;`;
function expectedSha(): string {
  const bytes = new Uint8Array(BYTES);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + (i >> 16)) & 255;
  return createHash("sha256").update(bytes).digest("hex");
}

const STUDIO = "/p/5eed0a01-harbor-lights-studio";
const go = (path: string) => stack.app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(path)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
// Puts the pattern file into the page's file input (the first that takes files, not folders).
const choose = (name: string) => stack.app.evalIn(
  "main",
  `${PATTERN}
   const input = [...document.querySelectorAll('input[type="file"]')].find((i) => !i.webkitdirectory);
   const list = new DataTransfer();
   list.items.add(new File([bytes], ${JSON.stringify(name)}, { type: "application/octet-stream" }));
   input.files = list.files;
   input.dispatchEvent(new Event("change", { bubbles: true }));
   return true;`,
);
// A new person is welcomed once; the answer clears the way.
const answered = (shown: string) => `const modal = document.querySelector('[aria-modal="true"]');
  const answer = modal && [...modal.querySelectorAll("button")].find((b) => ["Continue", "Use this"].includes(b.textContent.trim()));
  if (answer) answer.click();
  return !modal && (${shown});`;

async function screens(name: string): Promise<void> {
  await saveMainScreens(stack.display, stack.app, name);
}

describe("the workspace files page in the shell", () => {
  it("uploads 20,000,000 bytes through the relay and shows the file", async () => {
    await go("/invite/demo-invite-studio-open");
    await stack.app.waitIn(
      "main",
      `const join = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Join Harbor Lights Studio");
       join?.click();
       return !!join;`,
      "the join button",
    );
    await stack.app.waitIn("main", `return location.pathname === ${JSON.stringify(STUDIO + "/home")}`, "the joined workspace");
    await go(STUDIO + "/files");
    await stack.app.waitIn("main", answered(`!!document.querySelector(".files-page") && !![...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Upload files" && !b.disabled)`), "the files page");
    await choose("reel-cut.bin");
    await stack.app.waitIn(
      "main",
      `return [...document.querySelectorAll(".file-card")].some((c) => c.textContent.includes("reel-cut.bin") && c.textContent.includes("19 MB"))`,
      "the uploaded file's card",
      120_000,
    );
    await screens("files-grid");
  }, 300_000);
});

describe("outside names in the shell", () => {
  it("shows a name with a right-to-left override as its real characters, and refuses a picked file with a control character in its name", async () => {
    const stored = await fetch(`${stack.standIn.controlOrigin}/files`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ workspace: "5eed0a01", person: "mina", name: "invoice\u202Efdp.exe", mime: "application/octet-stream", content: Buffer.from("MZ").toString("base64") }),
    });
    expect(stored.ok).toBe(true);
    // Away and back, so the list is asked again: the files page must have gone first (two
    // moves close together can leave it standing, and its list as it was).
    await go(STUDIO + "/home");
    await stack.app.waitIn("main", `return location.pathname.endsWith("/home") && !document.querySelector(".files-page")`, "the files page gone", 60_000);
    await go(STUDIO + "/files");
    await stack.app.waitIn(
      "main",
      answered(`[...document.querySelectorAll("bdi.file-card-name")].some((b) => b.textContent === "invoice[U+202E]fdp.exe")`),
      "the name shown with its override as a code point",
      60_000,
    ).catch(async (e: Error) => {
      const shown = await stack.app.evalIn<string>("main", `return location.pathname + ": " + (document.querySelector("main")?.innerText ?? "").slice(0, 600)`).catch(() => "?");
      throw new Error(`${e.message}; the page showed ${shown}`);
    });
    expect(await stack.app.evalIn("main", `return /[\u202A-\u202E\u2066-\u2069]/u.test(document.querySelector(".files-page").innerText)`)).toBe(false);
    await screens("files-names");
    await stack.app.evalIn(
      "main",
      `const input = [...document.querySelectorAll('input[type="file"]')].find((i) => !i.webkitdirectory);
       const list = new DataTransfer();
       list.items.add(new File(["ding"], "bell\u0007.txt", { type: "text/plain" }));
       input.files = list.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));
       return true;`,
    );
    await stack.app.waitIn(
      "main",
      `return document.body.innerText.includes("The name of bell[U+0007].txt contains a control character, such as a line break. Rename it and try again.")`,
      "the refusal of the name",
    );
    await screens("files-name-refused");
  }, 120_000);
});

describe("My Files in the shell", () => {
  it("uploads 20,000,000 bytes through the relay and sends them to the person's browser, which saves them once", async () => {
    const context = await stack.browser.newContext({ viewport: SCREEN_SIZES[0] });
    try {
      // The browser, signed in as the same person, opens My Files and so becomes a device.
      const page = await context.newPage();
      await page.goto(`${WEB.origin}/signin?next=%2Ffiles`);
      await page.getByLabel("Your email").fill(email, { timeout: 60_000 });
      await page.getByRole("button", { name: "Email me a link" }).click();
      const link = await until("the browser's sign-in mail", async () => {
        const answer = await fetch(`${stack.standIn.controlOrigin}/mail?to=${encodeURIComponent(email)}`);
        const { mail } = (await answer.json()) as { mail: { link: string }[] };
        return mail.length > 1 && mail.at(-1)!.link;
      });
      await page.goto(link);
      await page.waitForURL((url) => url.pathname !== "/signin/finish" && url.pathname !== "/signin", { timeout: 60_000 });
      const welcome = page.getByRole("dialog", { name: "Welcome to Vorpin" });
      await welcome.getByRole("button", { name: "Continue" }).click({ timeout: 10_000 }).catch(() => undefined);
      await page.goto(`${WEB.origin}/files`);
      await page.getByText("Drop it here. Take it anywhere.").waitFor({ timeout: 60_000 });

      await go("/files");
      await stack.app.waitIn("main", answered(`document.body.innerText.includes("Drop it here. Take it anywhere.")`), "the empty My Files page");
      await choose("reel.bin");
      // The send dialog opens once the upload is finished; the browser is the other device.
      await stack.app.waitIn(
        "main",
        `const dialog = [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent.includes("Send to device or person"));
         const radio = dialog && dialog.querySelector('input[type="radio"][name="send-to"]');
         if (!radio) return false;
         radio.click();
         return true;`,
        "the send dialog with the browser as a device",
        120_000,
      );
      await screens("send-dialog");
      await stack.app.evalIn("main", `[...document.querySelectorAll("button")].find((b) => b.textContent === "Send file").click(); return true;`);
      await stack.app.waitIn("main", `return document.body.innerText.includes("To your device")`, "the sent transfer in the shell");
      await screens("my-files-transfers");
      // The shell sent it, so the shell is not asked about it.
      expect(await stack.app.evalIn("main", `return document.body.innerText.includes("Incoming file")`)).toBe(false);

      const incoming = page.getByRole("dialog", { name: "Incoming file" });
      await incoming.getByText("reel.bin").waitFor({ timeout: 30_000 });
      await incoming.getByRole("button", { name: "Accept file" }).click();
      await page.waitForURL((url) => url.pathname === "/files" && url.searchParams.get("tab") === "transfers", { timeout: 30_000 });
      const rows = page.locator(".transfer-row", { hasText: "reel.bin" });
      await rows.getByText("Ready to save", { exact: false }).waitFor({ timeout: 30_000 });
      expect(await rows.count()).toBe(1);
      // The link opens in a new tab; its address is fetched again here to compare the bytes.
      const delivery = context.waitForEvent("request", { predicate: (r) => /\/storage\/.*\/transfers\//.test(r.url()), timeout: 30_000 });
      await rows.getByRole("button", { name: "Save to device" }).click();
      const saved = await context.request.get((await delivery).url(), { timeout: 60_000 });
      expect(saved.status()).toBe(200);
      const body = await saved.body();
      expect(body.byteLength).toBe(BYTES);
      expect(createHash("sha256").update(body).digest("hex")).toBe(expectedSha());
      // A later poll asks nothing more: the reloaded page's first poll is answered and drawn.
      const polled = page.waitForResponse((r) => r.url().includes("/transfers?incoming=true"), { timeout: 60_000 });
      await page.reload();
      await (await polled).finished();
      await page.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))))");
      expect(await page.getByRole("dialog", { name: "Incoming file" }).count()).toBe(0);
    } finally {
      await context.close();
    }
  }, 300_000);
});

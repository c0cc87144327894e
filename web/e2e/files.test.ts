// Files in Debian's Chromium against the stand-in: uploads straight to the storage
// host (its real name over TLS), opening, renaming, moving by drag and drop,
// removing; public links opened signed out; viewers that fetch nothing from
// outside; a crafted spreadsheet; a 3D model; My Files. Needs the namespace of
// scripts/netns.sh --host storage.googleapis.com (test-all.sh sets it up).
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { startDevStack, type DevStack } from "./devStack";
import { brokenDocx, docxWithOutsideImage, gltfTriangle, png, svgWithOutsideImage, xlsxBomb } from "./fileFixtures";
import { saveScreen, SCREEN_SIZES } from "./screens";
import { controlCalls, signInSeed } from "./standInCalls";

const HOST = "storage.googleapis.com";
const OUTSIDE = "outside.example";
const STUDIO = "/p/5eed0a01-harbor-lights-studio/files";
const MINA = { email: "mina@vorpin.test", password: "demo-mina-pass" };
let stack: DevStack;
let browser: Browser;
let signedIn: BrowserContext;
let page: Page;
const control = controlCalls(() => stack.service);

async function signInThroughPage(context: BrowserContext, email: string): Promise<Page> {
  const p = await context.newPage();
  await p.goto(`${stack.webOrigin}/signin?next=%2F`);
  await p.getByLabel("Your email").fill(email, { timeout: 60_000 });
  await p.getByRole("button", { name: "Email me a link" }).click();
  await p.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
  const link = await until("the sign-in mail", async () => {
    const { mail } = await control<{ mail: { link: string }[] }>("GET", `/mail?to=${encodeURIComponent(email)}`);
    return mail.at(-1)?.link;
  });
  await p.goto(link);
  await p.waitForURL((url) => url.pathname === "/", { timeout: 60_000 });
  const welcome = p.getByRole("dialog", { name: "Welcome to Vorpin" });
  await welcome.getByRole("button", { name: "Continue" }).click({ timeout: 30_000 }).catch(() => undefined);
  return p;
}

async function storeFile(name: string, mime: string, content: Buffer, extra: Record<string, unknown> = {}): Promise<string> {
  const { ids } = await control<{ ids: string[] }>("POST", "/files", { workspace: "5eed0a01", person: "mina", name, mime, content: content.toString("base64"), ...extra });
  return ids[0]!;
}

async function screens(p: Page, name: string) {
  for (const size of SCREEN_SIZES) {
    await p.setViewportSize(size);
    await p.waitForTimeout(150);
    await saveScreen(p, name);
  }
  await p.setViewportSize(SCREEN_SIZES[0]);
}

const toast = (p: Page, text: string) => p.getByText(text, { exact: true }).waitFor({ timeout: 30_000 });

beforeAll(async () => {
  const home = process.env.VORPIN_TLS_HOME;
  if (!home || !(process.env.VORPIN_TLS_HOSTS ?? "").includes(HOST + "="))
    throw new Error(`run this file inside scripts/netns.sh --host ${HOST} (scripts/test-all.sh does)`);
  stack = await startDevStack({
    name: "files stack",
    storageTls: true,
    client: "built",
    settings: (s, origin) => ({
      VITE_API_ORIGIN: s.apiOrigin,
      VITE_AUTH_EMULATOR: s.authEmulatorOrigin,
      VITE_FIREBASE_API_KEY: s.webApiKey,
      VITE_WEB_APP_ORIGIN: origin,
    }),
  });
  browser = await launchChromium({ home });
  signedIn = await browser.newContext({ viewport: SCREEN_SIZES[0] });
  page = await signInThroughPage(signedIn, MINA.email);
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

describe("the files page", () => {
  it("uploads 20,000,000 bytes to the storage host, then opens, renames, moves by drag and drop and removes the file", async () => {
    await page.goto(stack.webOrigin + STUDIO);
    await page.getByRole("heading", { name: "Files" }).waitFor({ timeout: 60_000 });
    const before = (await control<{ sessions: unknown[] }>("GET", "/storage/sessions")).sessions.length;
    // Given as a file on disk: the browser reads it itself, where a buffer would travel to it
    // through the driver as 27 MB of base64 (past the driver's limit on a loaded machine).
    const poster = join(mkdtempSync(join(tmpdir(), "vorpin-files-")), "poster.png");
    writeFileSync(poster, png(400, 300, 20_000_000));
    await page.locator('input[type="file"]:not([webkitdirectory])').setInputFiles(poster, { timeout: 60_000 });
    await page.getByText("poster.png", { exact: true }).first().waitFor({ timeout: 90_000 });
    await until("the upload to finish", async () => (await page.getByRole("region", { name: "Uploading" }).count()) === 0 || undefined, 90_000);
    const sessions = (await control<{ sessions: { size: number; ranges: string[]; complete: boolean }[] }>("GET", "/storage/sessions")).sessions.slice(before);
    const file = sessions.find((s) => s.size === 20_000_000)!;
    expect(file).toMatchObject({ complete: true });
    expect(file.ranges).toEqual(["bytes 0-8388607/20000000", "bytes 8388608-16777215/20000000", "bytes 16777216-19999999/20000000"]);
    await screens(page, "files-grid");

    // It opens in the photo viewer.
    await page.getByRole("button", { name: "Open poster.png" }).first().click();
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Rename" }).first().click();
    const rename = page.getByRole("dialog", { name: "Rename file" });
    await rename.getByLabel("Name").fill("launch poster.png");
    await rename.getByLabel("Name").press("Enter");
    await page.getByText("launch poster.png", { exact: true }).waitFor({ timeout: 30_000 });

    await page.getByRole("button", { name: "New folder" }).click();
    const made = page.getByRole("dialog", { name: "New folder" });
    await made.getByLabel("Name").fill("Posters");
    await made.getByRole("button", { name: "Make it" }).click();
    const tile = page.locator(".folder-tile", { hasText: "Posters" });
    await tile.waitFor({ timeout: 30_000 });

    // Sharing from the folder's menu closes the menu: nothing is left open under the dialog.
    await tile.getByRole("button", { name: "Options for Posters" }).click();
    const options = page.getByRole("menu", { name: "Options for Posters" });
    await options.getByRole("button", { name: "Share Posters" }).click();
    const share = page.getByRole("dialog", { name: "Share Posters" });
    await share.getByRole("button", { name: "Done" }).waitFor({ timeout: 30_000 });
    expect(await options.count()).toBe(0);
    await screens(page, "folder-share-from-menu");
    await share.getByRole("button", { name: "Done" }).click();
    await until("the share dialog to close", async () => (await share.count()) === 0);
    expect(await options.count()).toBe(0);
    await page.locator(".file-card", { hasText: "launch poster.png" }).dragTo(tile);
    await toast(page, "Moved to Posters.");
    await tile.locator(".folder-tile-open").click();
    await page.getByRole("navigation", { name: "Where you are in Files" }).getByRole("button", { name: "Posters" }).waitFor();
    await page.getByText("launch poster.png", { exact: true }).waitFor({ timeout: 30_000 });
    await screens(page, "files-folder");

    await page.getByRole("button", { name: "Remove" }).first().click();
    const remove = page.getByRole("alertdialog", { name: "Remove launch poster.png?" });
    await remove.getByText("It is deleted for everyone. Anything pinned to a whiteboard stops showing it.").waitFor();
    await remove.getByRole("button", { name: "Remove" }).click();
    await toast(page, "Removed 1 file.");
    await page.getByText("Nothing in this folder yet. Upload here, or move files into it.").waitFor({ timeout: 30_000 });
  });

  it("shows the list and tree views, and the share dialog refuses a past expiry", async () => {
    await storeFile("budget.csv", "text/csv", Buffer.from("month,amount\nMay,1200\n"));
    await page.goto(stack.webOrigin + STUDIO);
    await page.getByRole("button", { name: "List" }).click();
    await page.getByRole("button", { name: "Open budget.csv" }).waitFor({ timeout: 30_000 });
    await screens(page, "files-list");
    await page.getByRole("button", { name: "Tree" }).click();
    await page.getByRole("navigation", { name: "Folders" }).waitFor();
    await screens(page, "files-tree");
    await page.getByRole("button", { name: "Thumbnails" }).click();

    await page.getByRole("button", { name: "Share budget.csv" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Share budget.csv" });
    await dialog.getByText("Anyone with the link").click();
    const yesterday = new Date(Date.now() - 86_400_000);
    const pad = (n: number) => String(n).padStart(2, "0");
    await dialog.getByLabel("New link expires").fill(`${yesterday.getFullYear()}-${pad(yesterday.getMonth() + 1)}-${pad(yesterday.getDate())}T10:00`);
    await dialog.getByRole("button", { name: "Create public link" }).click();
    await dialog.getByText("Choose an expiry in the future.").waitFor();
    await screens(page, "share-dialog");
    await dialog.getByRole("button", { name: "Manage access" }).click();
    await dialog.getByText("Who can access this file?").waitFor({ timeout: 30_000 });
    await screens(page, "share-access");
    await dialog.getByRole("button", { name: "Done" }).click();
  });
});

describe("names and unfinished uploads", () => {
  const OVERRIDE = "invoice\u202Efdp.exe";
  const BIDI = /[\u202A-\u202E\u2066-\u2069]/u;

  it("lists no chat picture that never uploaded, and shows an entry without stored bytes as an unfinished upload", async () => {
    const mina = await signInSeed(stack.service, MINA);
    const { conversations } = await control<{ conversations: { id: string; kind: string; workspace_key: string }[] }>("GET", "/chat/conversations");
    const team = conversations.find((c) => c.kind === "project" && c.workspace_key === "studio")!.id;
    const ticket = await fetch(`${stack.service.apiOrigin}/api/v1/conversations/${team}/uploads`, {
      method: "POST", headers: { Authorization: `Bearer ${mina.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ name: "never uploaded.png", mime: "image/png", bytes: 4_000 }),
    });
    expect(ticket.status).toBe(201);
    await storeFile("finished.txt", "text/plain", Buffer.from("done"));
    await page.goto(stack.webOrigin + STUDIO);
    await page.getByText("finished.txt", { exact: true }).first().waitFor({ timeout: 60_000 });
    expect(await page.getByText("never uploaded.png").count()).toBe(0);

    // Should the service ever list an upload whose bytes it does not hold, the page shows it as one.
    await page.route("**/api/v1/projects/*/files?**", async (route) => {
      const response = await route.fetch();
      const answer = (await response.json()) as { files: { file: Record<string, unknown> }[] };
      const model = answer.files.find((e) => e.file.name === "finished.txt")!;
      answer.files.unshift({ ...model, file: { ...model.file, id: crypto.randomUUID(), name: "half sent.png", kind: "photo", mime: "image/png", url: null, thumb_url: null } });
      await route.fulfill({ response, json: answer });
    });
    try {
      await page.reload();
      const card = page.locator('[data-upload-state="unfinished"]', { hasText: "half sent.png" });
      await card.waitFor({ timeout: 60_000 });
      await card.getByText("Upload not finished").first().waitFor();
      expect(await card.getByRole("link").count()).toBe(0);
      expect(await card.getByRole("button", { name: /^(Share|Open|Pin|Move)/ }).count()).toBe(0);
      await screens(page, "files-unfinished");
      await page.getByRole("button", { name: "List" }).click();
      const row = page.locator('[data-upload-state="unfinished"]', { hasText: "half sent.png" });
      await row.getByText(/Upload not finished/).first().waitFor({ timeout: 30_000 });
      expect(await row.getByRole("link").count()).toBe(0);
      await screens(page, "files-unfinished-list");
      await page.getByRole("button", { name: "Thumbnails" }).click();
    } finally {
      await page.unroute("**/api/v1/projects/*/files?**");
    }
  });

  it("shows a name with a right-to-left override as its real characters, and refuses names with control characters", async () => {
    await storeFile(OVERRIDE, "application/octet-stream", Buffer.from("MZ not really a program"));
    await page.goto(stack.webOrigin + STUDIO);
    const shown = page.locator("bdi.file-card-name", { hasText: "invoice[U+202E]fdp.exe" });
    await shown.waitFor({ timeout: 60_000 });
    expect(await shown.getAttribute("title")).toBe("invoice[U+202E]fdp.exe");
    expect(BIDI.test(await page.locator(".files-page").innerText())).toBe(false);
    await screens(page, "files-names");
    await page.getByRole("button", { name: "List" }).click();
    await page.locator(".file-row", { hasText: "invoice[U+202E]fdp.exe" }).first().waitFor({ timeout: 30_000 });
    expect(BIDI.test(await page.locator(".files-page").innerText())).toBe(false);
    await screens(page, "files-names-list");
    await page.getByRole("button", { name: "Thumbnails" }).click();

    const card = page.locator(".file-card", { has: shown });
    await card.getByRole("button", { name: "Rename" }).click();
    const rename = page.getByRole("dialog", { name: "Rename file" });
    await rename.getByLabel("Name").fill("bad\u0007name.exe");
    await rename.getByLabel("Name").press("Enter");
    await rename.getByRole("alert").filter({ hasText: "A name can't contain control characters, such as line breaks or tabs. Remove them and try again." }).waitFor({ timeout: 30_000 });
    await screens(page, "files-rename-refused");
    await rename.getByRole("button", { name: "Cancel" }).click();

    const before = (await control<{ sessions: unknown[] }>("GET", "/storage/sessions")).sessions.length;
    await page.locator('input[type="file"]:not([webkitdirectory])').setInputFiles({ name: "bell\u0007.txt", mimeType: "text/plain", buffer: Buffer.from("ding") });
    await toast(page, "The name of bell[U+0007].txt contains a control character, such as a line break. Rename it and try again.");
    expect((await control<{ sessions: unknown[] }>("GET", "/storage/sessions")).sessions.length).toBe(before);
  });
});

describe("shared pages", () => {
  it("opens a public folder link signed out, and a replaced link keeps the page only until the next check", async () => {
    const mina = await signInSeed(stack.service, MINA);
    const api = async <T,>(path: string, method = "GET", body?: unknown): Promise<T> => {
      const r = await fetch(`${stack.service.apiOrigin}/api/v1${path}`, {
        method, headers: { Authorization: `Bearer ${mina.token}`, ...(body ? { "Content-Type": "application/json" } : {}) }, body: body ? JSON.stringify(body) : undefined,
      });
      return (await r.json()) as T;
    };
    const { folder } = await api<{ folder: { id: string } }>("/projects/5eed0a01/folders", "POST", { name: "Press kit", parent_id: null, sub_project_id: null });
    const id = await storeFile("logo.png", "image/png", png(64, 64), { folder: folder.id });
    expect(id).toBeTruthy();
    const made = await api<{ link: { id: string }; url: string }>("/share-links", "POST", { kind: "folder", resource_id: folder.id, expires_at: new Date(Date.now() + 86_400_000).toISOString() });
    const token = made.url.split("/share/")[1]!;

    const visitor = await browser.newContext({ viewport: SCREEN_SIZES[0] });
    try {
      const p = await visitor.newPage();
      await p.clock.install();
      await p.goto(`${stack.webOrigin}/share/${token}`);
      await p.getByRole("heading", { name: "Press kit" }).waitFor({ timeout: 60_000 });
      await p.getByText("Shared for viewing and download").waitFor();
      await screens(p, "shared-folder-signed-out");
      await p.getByRole("link", { name: /logo\.png/ }).click();
      await p.getByRole("img", { name: "logo.png" }).waitFor({ timeout: 30_000 });
      await screens(p, "shared-file-signed-out");

      await api(`/share-links/${made.link.id}/rotate`, "POST", {});
      await p.clock.fastForward(10_000);
      expect(await p.getByRole("img", { name: "logo.png" }).count()).toBe(1);
      await p.clock.fastForward(21_000);
      await p.getByRole("heading", { name: "This link is unavailable" }).waitFor({ timeout: 30_000 });
    } finally {
      await visitor.close();
    }
  });
});

describe("viewers", () => {
  it("previews a Word document and an SVG that reference an outside host without any request to it", async () => {
    await storeFile("plan.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", docxWithOutsideImage(OUTSIDE));
    await storeFile("badge.svg", "image/svg+xml", svgWithOutsideImage(OUTSIDE));
    const asked: string[] = [];
    const listen = (r: { url(): string }) => asked.push(r.url());
    page.on("request", listen);
    try {
      await page.goto(stack.webOrigin + STUDIO);
      await page.getByRole("button", { name: "Preview plan.docx" }).click({ timeout: 30_000 });
      const viewer = page.getByRole("dialog", { name: "Preview of plan.docx" });
      await viewer.getByText("Quarterly plan for the studio").waitFor({ timeout: 60_000 });
      await screens(page, "viewer-docx");
      await viewer.getByRole("button", { name: "Close" }).click();
      await page.getByRole("button", { name: "Open badge.svg" }).click();
      await page.waitForTimeout(1_000);
      await page.keyboard.press("Escape");
    } finally {
      page.off("request", listen);
    }
    expect(asked.filter((u) => new URL(u).hostname.endsWith(OUTSIDE))).toEqual([]);
    expect(asked.some((u) => u.includes("/storage/"))).toBe(true);
  });

  it("says its own sentence for Word documents it cannot draw, and the reader's error goes only to the console", async () => {
    const docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    await storeFile("outside main.docx", docx, brokenDocx("outside main document", OUTSIDE));
    await storeFile("no body.docx", docx, brokenDocx("no body", OUTSIDE));
    const logged: string[] = [];
    const listen = (m: { text(): string }) => logged.push(m.text());
    page.on("console", listen);
    try {
      for (const name of ["outside main.docx", "no body.docx"]) {
        await page.goto(stack.webOrigin + STUDIO);
        await page.getByRole("button", { name: `Preview ${name}` }).click({ timeout: 30_000 });
        const viewer = page.getByRole("dialog", { name: `Preview of ${name}` });
        await viewer.getByRole("alert").filter({ hasText: "That file could not be shown. You can still download it." }).waitFor({ timeout: 60_000 });
        expect(await viewer.locator(".viewer-body").innerText()).toBe("That file could not be shown. You can still download it.");
        if (name === "no body.docx") await screens(page, "viewer-docx-failed");
        await viewer.getByRole("button", { name: "Close" }).click();
      }
    } finally {
      page.off("console", listen);
    }
    // The raw script errors (the "Cannot read properties of null") stay in the console.
    expect(logged.filter((l) => l.startsWith("A viewer could not show the file:"))).toHaveLength(2);
    expect(logged.some((l) => /Cannot read properties of null \(reading 'childNodes'\)/.test(l))).toBe(true);
  });

  it("refuses a spreadsheet that inflates past the caps with the sentence, and the tab stays responsive", async () => {
    await storeFile("bomb.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", xlsxBomb(80_000_000));
    await page.goto(stack.webOrigin + STUDIO);
    await page.getByRole("button", { name: "Preview bomb.xlsx" }).click({ timeout: 30_000 });
    const viewer = page.getByRole("dialog", { name: "Preview of bomb.xlsx" });
    await viewer.getByText("This document is too large to preview safely. Download it to open it locally. You can still download it.").waitFor({ timeout: 30_000 });
    const started = Date.now();
    expect(await page.evaluate(() => 1 + 1)).toBe(2);
    expect(Date.now() - started).toBeLessThan(5_000);
    await viewer.getByRole("button", { name: "Close" }).click();
  });

  it("shows a glTF model in the 3D viewer with its size", async () => {
    await storeFile("bracket.gltf", "model/gltf+json", gltfTriangle());
    await page.goto(stack.webOrigin + STUDIO);
    await page.getByRole("button", { name: "View bracket.gltf in 3D" }).click({ timeout: 30_000 });
    const viewer = page.getByRole("dialog", { name: "3D view of bracket.gltf" });
    await viewer.getByText("2.5 × 1.5 × 0.0").waitFor({ timeout: 60_000 });
    expect(await viewer.locator("canvas").count()).toBe(1);
    await screens(page, "viewer-model");
    await viewer.getByRole("button", { name: "Close" }).click();
  });

  it("edits a text file and keeps the earlier text as a version", async () => {
    await storeFile("notes.md", "text/markdown", Buffer.from("# Notes\n\nFirst draft.\n"));
    await page.goto(stack.webOrigin + STUDIO);
    await page.getByRole("button", { name: "Open", exact: true }).first().waitFor({ timeout: 30_000 });
    await page.locator(".file-card", { hasText: "notes.md" }).getByRole("button", { name: "Open" }).click();
    const viewer = page.getByRole("dialog", { name: "notes.md" });
    await viewer.getByRole("heading", { name: "Notes", exact: true }).waitFor({ timeout: 30_000 });
    await viewer.getByRole("button", { name: "Edit" }).click();
    await viewer.getByLabel("Edit notes.md").fill("# Notes\n\nSecond draft.\n");
    await page.keyboard.press("Escape");
    await page.getByRole("alertdialog", { name: "Leave without saving?" }).getByRole("button", { name: "Keep editing" }).click();
    await viewer.getByRole("button", { name: "Save" }).click();
    await viewer.getByText("Saved. The version before is kept, under Versions.").waitFor();
    await viewer.getByRole("button", { name: "Versions" }).click();
    await viewer.getByText(/Changed by Mina Sol/).waitFor();
    await screens(page, "viewer-text");
    await viewer.getByRole("button", { name: "Close" }).click();
  });
});

describe("connected drives", () => {
  it("shows a Google drive beside the files, shares a folder by link, and loads the picker only when asked", async () => {
    const { connector } = await control<{ connector: { id: string } }>("POST", "/drives", {
      workspace: "5eed0a01", kind: "google_drive", account: "studio@example.com",
      items: [
        { id: "doc-1", name: "Plan", kind: "file", type: "Google Sheet", shared: true },
        { id: "doc-2", name: "Shot list", kind: "file", type: "Google Doc" },
        { id: "FolderLights01", name: "Lighting", kind: "folder" },
        { id: "pic-1", parent_id: "FolderLights01", name: "rig.jpg", kind: "file", type: "Picture", size: 2048 },
      ],
    });
    const context = await browser.newContext({ viewport: SCREEN_SIZES[0] });
    try {
      const owner = await signInThroughPage(context, "olivia@vorpin.test");
      const google: string[] = [];
      // As without internet: Google's script host answers nothing, and is asked only on demand.
      await context.route(/^https:\/\/apis\.google\.com\//, (route) => (google.push(route.request().url()), route.abort("internetdisconnected")));
      await owner.goto(stack.webOrigin + STUDIO);
      const drives = owner.getByRole("group", { name: "Connected drives" });
      await drives.getByText("Connected · studio@example.com").waitFor({ timeout: 60_000 });
      await owner.getByRole("link", { name: /Open in Google.*Plan/ }).waitFor({ timeout: 30_000 });
      await screens(owner, "files-drives");
      await drives.getByRole("link", { name: /Google Drive/ }).click();
      await owner.getByText("Files from Google Drive shared with this workspace.", { exact: false }).waitFor({ timeout: 30_000 });
      expect(new URL(owner.url()).searchParams.get("drive")).toBe(connector.id);
      await screens(owner, "drive-browser");
      expect(google).toEqual([]);

      await owner.getByRole("button", { name: "Add from Google Drive" }).click();
      await toast(owner, "Google's file picker could not open. Try again.");
      expect(google.length).toBeGreaterThan(0);

      await owner.getByRole("button", { name: "Add a shared folder" }).click();
      const dialog = owner.getByRole("dialog", { name: "Share a folder with Vorpin" });
      const field = dialog.getByRole("textbox");
      await field.fill("123456789");
      expect(await dialog.getByRole("button", { name: "Add folder" }).isDisabled()).toBe(true);
      await screens(owner, "drive-folder-dialog");
      await field.fill("https://drive.google.com/drive/folders/FolderLights01?usp=sharing");
      await field.press("Enter");
      await toast(owner, '"Lighting" is shared with the workspace. Vorpin can read it. Share it as an Editor and add it again to let agents change it.');
      await owner.getByRole("button", { name: /^Lighting/ }).click({ timeout: 30_000 });
      await owner.getByText("rig.jpg").waitFor({ timeout: 30_000 });
      await owner.getByRole("navigation", { name: "Where you are" }).getByRole("button", { name: "Google Drive" }).click();
      await owner.getByRole("button", { name: "Stop sharing Plan with the workspace" }).click({ timeout: 30_000 });
      await toast(owner, '"Plan" is no longer shared with the workspace. It is still in Google Drive.');
    } finally {
      await context.close();
    }
  });
});

describe("My Files", () => {
  it("keeps a private file and says a 3 MB text file is too large to preview", async () => {
    await page.goto(stack.webOrigin + "/files");
    await page.getByText("Drop it here. Take it anywhere.").waitFor({ timeout: 60_000 });
    await screens(page, "my-files-empty");
    const text = Buffer.alloc(3_000_000, 0x61);
    await page.locator('input[type="file"]').setInputFiles({ name: "log.txt", mimeType: "text/plain", buffer: text });
    const send = page.getByRole("dialog", { name: "Send to device or person" });
    await send.getByText("Your devices").waitFor({ timeout: 60_000 });
    await screens(page, "send-dialog");
    await send.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("button", { name: "log.txt", exact: true }).click({ timeout: 30_000 });
    await page.getByText("This file is too large to preview. Save a copy instead.").waitFor({ timeout: 30_000 });
    await page.keyboard.press("Escape");
    await screens(page, "my-files");
  });

  it("sends a file to the same person's other browser, which is asked once and saves it", async () => {
    const other = await browser.newContext({ viewport: SCREEN_SIZES[0] });
    try {
      const second = await signInThroughPage(other, MINA.email);
      // Opening My Files registers this second browser as a device of Mina's.
      await second.goto(stack.webOrigin + "/files");
      await second.getByRole("button", { name: "My Files", pressed: true }).waitFor({ timeout: 60_000 });
      await second.goto(stack.webOrigin + "/");
      const prompts: string[] = [];
      page.on("dialog", () => prompts.push("native"));

      await page.goto(stack.webOrigin + "/files");
      const content = Buffer.from("packing list: tripod, two lights, the blue backdrop\n");
      await page.locator('input[type="file"]').setInputFiles({ name: "packing.txt", mimeType: "text/plain", buffer: content });
      const send = page.getByRole("dialog", { name: "Send to device or person" });
      await send.getByRole("radio", { name: /My Linux PC/ }).check({ timeout: 60_000 });
      await send.getByRole("button", { name: "Send file" }).click();
      await page.getByRole("button", { name: "Transfers", pressed: true }).waitFor({ timeout: 30_000 });
      await page.getByText("To your device", { exact: false }).first().waitFor({ timeout: 30_000 });
      // On the sending browser the transfer is outgoing: it can be cancelled, not answered.
      const sent = page.locator(".transfer-row", { hasText: "packing.txt" });
      await sent.getByRole("button", { name: "Cancel", exact: true }).waitFor({ timeout: 30_000 });
      expect(await sent.getByRole("button", { name: /^(Accept|Decline transfer)$/ }).count()).toBe(0);

      const incoming = second.getByRole("dialog", { name: "Incoming file" });
      await incoming.getByText("packing.txt").waitFor({ timeout: 30_000 });
      await screens(second, "incoming-transfer");
      // The sending browser is not asked about a file it sent to another device.
      expect(await page.getByRole("dialog", { name: "Incoming file" }).count()).toBe(0);
      await incoming.getByRole("button", { name: "Accept file" }).click();
      await second.waitForURL((url) => url.pathname === "/files" && url.searchParams.get("tab") === "transfers", { timeout: 30_000 });
      const row = second.locator(".transfer-row", { hasText: "packing.txt" });
      await row.getByText("Ready to save", { exact: false }).waitFor({ timeout: 30_000 });
      expect(await second.locator(".transfer-row", { hasText: "packing.txt" }).count()).toBe(1);
      await screens(second, "transfers");

      const opened = other.waitForEvent("page", { timeout: 30_000 });
      await row.getByRole("button", { name: "Save to device" }).click();
      const tab = await opened;
      const saved = await other.request.get(tab.url());
      expect(saved.status()).toBe(200);
      expect(Buffer.from(await saved.body()).equals(content)).toBe(true);
      // Another poll brings no second prompt for the accepted transfer.
      await second.goto(stack.webOrigin + "/");
      await second.waitForTimeout(1_500);
      expect(await second.getByRole("dialog", { name: "Incoming file" }).count()).toBe(0);
      expect(prompts).toEqual([]);
    } finally {
      await other.close();
    }
  });
});

// A conversation inside the shell, signed in for real against the stand-in: how
// it looks at the window's two sizes (screenshots under build/reports/screens),
// and a picture on the X clipboard pasted into the composer.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { useDesktop } from "./fixture";
import { resizeMain, SCREEN_SIZES, saveMainScreen } from "./screens";
import { asPerson, controlStandIn, signInShell, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
let me: { id: string };
let chat: string;

const control = <T = unknown>(method: string, path: string, body?: unknown) => controlStandIn<T>(stack.standIn, method, path, body);

const asMe = <T>(method: string, path: string, body?: unknown) => asPerson<T>(stack.app, stack.standIn.apiOrigin, method, path, body);

/** Puts `content` on the display's clipboard; xclip stays behind as its owner until the next one takes over. */
function setClipboard(content: Buffer | string, type?: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const child = spawn("xclip", ["-selection", "clipboard", ...(type ? ["-t", type] : []), "-i"], {
      env: { ...process.env, DISPLAY: stack.display.name }, stdio: ["pipe", "ignore", "ignore"],
    });
    child.once("error", reject);
    child.once("exit", (code) => (code === 0 ? resolve() : reject(new Error("xclip ended with " + code))));
    child.stdin.end(content);
  });
}

/** Focuses the composer and presses Ctrl+V as a person would. */
async function pasteIntoComposer(): Promise<void> {
  await stack.app.evalIn("main", `document.querySelector("textarea.composer-box").focus(); return true;`);
  const id = (await stack.onDisplay("xdotool", ["search", "--onlyvisible", "--name", "^Vorpin$"])).trim().split("\n")[0]!;
  await stack.onDisplay("xdotool", ["windowactivate", "--sync", id]);
  await stack.onDisplay("xdotool", ["key", "--clearmodifiers", "ctrl+v"]);
}

/** The shell commands the page has asked for since the last call. */
const shellCalls = () => stack.app.evalIn<string[]>("main", `const c = window.__shellCalls ?? []; window.__shellCalls = []; return c;`);

/** A two-page PDF, small enough to read as it stands. */
function textPdf(): Buffer {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"];
  const stream = "BT /F1 36 Tf 72 700 Td (Quarterly plan) Tj ET";
  objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  objects.push("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
  objects.push("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  let out = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("")}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

beforeAll(async () => {
  // Uploads go through the shell to the storage host, which the stand-in serves here by its name.
  stack = await startSignInStack(desktop, { storageTls: true });
  await signInShell(stack);
  const answer = (await asMe<{ id?: string; me?: { id: string } }>("GET", "/me")).body;
  me = { id: answer.id ?? answer.me!.id };
  // The welcome question answered, so that no dialog covers the chat.
  await asMe("PATCH", "/me", { product_news: false });
  expect((await asMe("POST", "/invites/demo-invite-studio-open/accept")).status).toBeLessThan(300);
  chat = (await control<{ id: string }>("POST", "/chat/conversations", { workspace: "studio", kind: "group", name: "Launch room", members: [me.id, "olivia"] })).id;
  const file = await control<{ id: string }>("POST", "/chat/files", {
    conversation: chat, author: "olivia", name: "plan.pdf", mime: "application/pdf", kind: "document", content_base64: textPdf().toString("base64"),
  });
  await control("POST", "/chat/message", { conversation: chat, author: "olivia", body: "Morning! The plan for the launch:", attachments: [file.id] });
  await control("POST", "/chat/message", { conversation: chat, author: "olivia", body: "🎉" });
  // The page left here must end rather than stay frozen in a back/forward cache: its outbox
  // worker would keep an unfinished transaction that holds every later save of a message.
  await stack.app.evalIn("main", `
    addEventListener("pagehide", (e) => localStorage.setItem("vorpin-test.left-page-kept", String(e.persisted)));
    location.assign("/p/5eed0a01/chat/${chat}");
    return true;`);
  await stack.app.waitIn("main", `return document.querySelector(".conversation-view")?.getAttribute("data-state") === "ready"`, "the conversation");
  expect(await stack.app.evalIn<string | null>("main", `return localStorage.getItem("vorpin-test.left-page-kept")`)).toBe("false");
  // Every shell command the page sends from here on, by name.
  await stack.app.evalIn("main", `
    window.__shellCalls = [];
    const send = window.fetch;
    window.fetch = (input, init) => {
      const url = String(input instanceof Request ? input.url : input);
      if (url.startsWith("vorpin-ipc://localhost/") && !url.includes("__channel")) window.__shellCalls.push(decodeURIComponent(url.slice(23)));
      return send(input, init);
    };
    return true;`);
}, 240_000);

describe("a conversation in the shell", () => {
  it("shows the messages, a PDF's first page and the person card at both window sizes", async () => {
    await stack.app.waitIn("main", `return !!document.querySelector('img[alt="First page of plan.pdf"]')`, "the first page", 60_000);
    for (const size of SCREEN_SIZES) {
      await resizeMain(stack.display, stack.app, size);
      await saveMainScreen(stack.display, stack.app, "chat");
    }
    await stack.app.evalIn("main", `document.querySelector('button[aria-label^="About "]').click(); return true;`);
    await stack.app.waitIn("main", `return !!document.querySelector(".person-popover")`, "the person card");
    await saveMainScreen(stack.display, stack.app, "chat-person");
    await stack.app.evalIn("main", `document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);
  });

  it("queues a clipboard picture pasted with Ctrl+V as Screenshot-<ms>.png and sends it; a text paste asks the shell for no picture", async () => {
    const picture = await saveMainScreen(stack.display, stack.app, "chat-before-paste");
    await setClipboard(readFileSync(picture), "image/png");
    await shellCalls();
    await pasteIntoComposer();
    await stack.app.waitIn("main", `return !!document.querySelector(".upload-tile[data-upload-state=done] img")`, "the pasted picture uploaded", 60_000).catch(async (e) => {
      process.stderr.write("the composer at the time-out: " + await stack.app.evalIn<string>("main", `return JSON.stringify({ calls: window.__shellCalls, tiles: document.querySelector(".upload-tiles")?.outerHTML?.slice(0, 400) ?? null, active: document.activeElement?.className, value: document.querySelector("textarea.composer-box").value })`) + "\n");
      await saveMainScreen(stack.display, stack.app, "chat-paste-failed");
      throw e;
    });
    expect(await shellCalls()).toContain("clipboard_image");
    await saveMainScreen(stack.display, stack.app, "chat-pasted");
    // The tile can show the finished upload a moment before the composer counts it ready.
    await stack.app.waitIn("main", `return document.querySelector('button[aria-label="Send"]')?.disabled === false`, "Send enabled", 30_000);
    await stack.app.evalIn("main", `document.querySelector('button[aria-label="Send"]').click(); return true;`);
    await stack.app.waitIn("main", `return !document.querySelector(".upload-tile")`, "the composer emptied by the send", 30_000);
    const sent = await until("the message with the picture", async () => {
      const answer = await asMe<{ messages: { attachments: { name: string; kind: string }[] }[] }>("GET", `/conversations/${chat}/messages?limit=10`);
      return answer.body.messages.flatMap((m) => m.attachments).find((a) => /^Screenshot-\d+\.png$/.test(a.name));
    }, 60_000).catch(async (e) => {
      const { requests } = await control<{ requests: { method: string; path: string; status: number | null }[] }>("GET", "/requests");
      process.stderr.write("the requests at the time-out: " + JSON.stringify(requests.filter((r) => r.method !== "GET").slice(-15)) + "\n");
      await saveMainScreen(stack.display, stack.app, "chat-send-failed");
      throw e;
    });
    expect(sent.kind).toBe("photo");

    await setClipboard("pasted words");
    await shellCalls();
    await pasteIntoComposer();
    await stack.app.waitIn("main", `return document.querySelector("textarea.composer-box").value.includes("pasted words")`, "the pasted text");
    // Past the wait after Ctrl+V in which a picture paste would ask the shell.
    await new Promise((r) => setTimeout(r, 1_000));
    expect(await shellCalls()).not.toContain("clipboard_image");
  });
});

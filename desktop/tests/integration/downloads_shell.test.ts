// Downloads in the shell, signed in for real against the stand-in: exports go into the
// desktop's download folder (here one named by the test's own XDG settings), under the
// name the page suggested and never over a file already there, and the window that
// saved one says where it went.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { useDesktop } from "./fixture";
import { resizeMain, SCREEN_SIZES, saveMainScreen } from "./screens";
import { asPerson, signInShell, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
let folder: string;

const asMe = <T>(method: string, path: string, body?: unknown) => asPerson<T>(stack.app, stack.standIn.apiOrigin, method, path, body);
const go = (path: string) => stack.app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(path)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
const sha = (file: string) => createHash("sha256").update(readFileSync(file)).digest("hex");
// Files that are whole: the shell makes each one empty first, and WebKit writes it.
const saved = () => readdirSync(folder).filter((name) => statSync(join(folder, name)).size > 0).sort();

beforeAll(async () => {
  stack = await startSignInStack(desktop);
  await signInShell(stack);
  // The welcome question answered, so that no dialog covers the page.
  await asMe("PATCH", "/me", { product_news: false });
  expect((await asMe("POST", "/invites/demo-invite-studio-open/accept")).status).toBeLessThan(300);
  // The desktop names its download folder; the shell reads it when it starts.
  folder = join(stack.recorder.home, "Fetched files");
  mkdirSync(join(stack.recorder.home, "config"), { recursive: true });
  writeFileSync(join(stack.recorder.home, "config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Fetched files"\n');
  await stack.relaunch("SIGTERM");
}, 300_000);

describe("downloads in the shell", () => {
  it("saves an export twice into the download folder, the second as (1), and says where each went", async () => {
    const reports = "/p/5eed0a01/tasks?scope=main&view=reports";
    await go(reports);
    // The first visit asks how the person likes to work, and the answer opens that view;
    // whatever else shows, the reports view is asked for again until its button is there.
    const exportPdf = () => stack.app.waitIn("main", `
      const modal = document.querySelector('[aria-modal="true"]');
      if (modal) {
        [...modal.querySelectorAll("button")].find((b) => ["Skip", "Later", "Not now"].includes(b.textContent.trim()))?.click();
        return false;
      }
      const save = [...document.querySelectorAll(".task-report button")].find((b) => b.textContent === "Save PDF" && !b.disabled);
      if (save) {
        save.click();
        return true;
      }
      if (location.pathname + location.search !== ${JSON.stringify(reports)}) {
        history.pushState(null, "", ${JSON.stringify(reports)});
        dispatchEvent(new PopStateEvent("popstate"));
      }
      return false;`, "the task report's Save PDF", 60_000);
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);
    await exportPdf();
    const [first] = await until("the first export in the folder", async () => saved().length === 1 && saved(), 60_000);
    expect(first).toMatch(/^Vorpin-task-report-\d{4}-\d{2}-\d{2}\.pdf$/);
    await stack.app.waitIn("main", `return document.querySelector(".toast")?.textContent === ${JSON.stringify(`Saved ${first} in ${folder}.`)}`, "the notice of the first export");
    await saveMainScreen(stack.display, stack.app, "download-saved");
    const firstSha = sha(join(folder, first!));

    await resizeMain(stack.display, stack.app, SCREEN_SIZES[1]);
    await exportPdf();
    const second = first!.replace(/\.pdf$/, " (1).pdf");
    await until("the second export beside the first", async () => saved().includes(second), 60_000);
    await stack.app.waitIn("main", `return document.querySelector(".toast")?.textContent === ${JSON.stringify(`Saved ${second} in ${folder}.`)}`, "the notice of the second export");
    await saveMainScreen(stack.display, stack.app, "download-saved");
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);

    expect(saved()).toEqual([first!, second].sort());
    expect(sha(join(folder, first!))).toBe(firstSha);
    for (const name of [first!, second]) {
      expect(execFileSync("qpdf", ["--check", join(folder, name)], { encoding: "utf8" })).toContain("No syntax or stream encoding errors found");
    }
    // Nothing lands in the home folder itself any more.
    expect(readdirSync(stack.recorder.home).filter((n) => n.startsWith("Vorpin-task-report"))).toEqual([]);
  }, 180_000);

  // The engine already turns what a page suggests into one plain name (the shell refuses
  // any that is not, see its unit tests); whatever it hands over stays in the folder.
  it.each([
    ["notes\u0007.txt", "a control character"],
    ["../../escape.txt", "a way out of the folder"],
  ])("keeps a download named %j (%s) in the folder under a plain name", async (name) => {
    const before = new Set(readdirSync(folder));
    await stack.app.evalIn("main", `
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob(["saved from the page"], { type: "text/plain" }));
      link.download = ${JSON.stringify(name)};
      document.body.append(link);
      link.click();
      link.remove();
      return true;`);
    const [added] = await until("the download in the folder", async () => {
      const fresh = readdirSync(folder).filter((n) => !before.has(n) && statSync(join(folder, n)).size > 0);
      return fresh.length === 1 && fresh;
    }, 30_000);
    expect(added).not.toMatch(/[\u0000-\u001f\u007f/\\]/);
    expect(readFileSync(join(folder, added!), "utf8")).toBe("saved from the page");
    const notice = `Saved ${added} in ${folder}.`;
    await stack.app.waitIn("main", `return document.querySelector(".toast")?.textContent === ${JSON.stringify(notice)}`, "the notice");
    expect(existsSync(join(stack.recorder.home, "escape.txt"))).toBe(false);
    expect(existsSync(join(folder, "..", "escape.txt"))).toBe(false);
  }, 60_000);
});

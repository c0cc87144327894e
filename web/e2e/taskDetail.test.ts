// A task's files, comment files, the panel's helpers and templates in Debian's
// Chromium against the stand-in.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { until } from "./browser";
import { STUDIO, useTaskPageStack } from "./taskPageStack";

interface ListedTask {
  id: string;
  number: number;
  title: string;
  parent_id: string | null;
  assignee_id: string | null;
  due_at: string | null;
  priority: string;
}

const t = useTaskPageStack();
const { api, openTasks, shoot, signedInPage } = t;
let context: BrowserContext;
let page: Page;

beforeAll(async () => {
  context = await t.browser.newContext();
  page = await signedInPage(context);
});

afterAll(async () => {
  await context?.close();
});

const made = (title: string, more: Record<string, unknown> = {}) =>
  api<{ task: ListedTask }>(`/projects/${STUDIO}/tasks?scope=main`, { method: "POST", body: { title, ...more } }).then((a) => a.task);
const listed = () => api<{ tasks: ListedTask[] }>(`/projects/${STUDIO}/tasks?scope=main`).then((a) => a.tasks);
const text = (name: string, body = "notes for " + name) => ({ name, mimeType: "text/plain", buffer: Buffer.from(body) });

async function openPanel(task: ListedTask) {
  await openTasks(page, `?scope=main&view=list&task=${task.id}`);
  const panel = page.getByRole("dialog", { name: `Task #${task.number}` });
  await panel.waitFor({ timeout: 30_000 });
  return panel;
}

describe("a task's files and comment files", () => {
  it("uploads a file onto the task, takes it off and picks it again from Files, and sends a comment with a file", async () => {
    const task = await made("Print the flyers");
    const panel = await openPanel(task);
    await panel.getByText("Drop files onto this task, paste a screenshot, upload, or choose from workspace Files.").waitFor();

    await panel.getByLabel("Files for the task").setInputFiles([text("flyer.txt")]);
    const row = panel.getByRole("button", { name: "Take flyer.txt off this task" });
    await row.waitFor({ timeout: 30_000 });
    const onTask = () => api<{ files: { name: string }[] }>(`/tasks/${task.id}/files`).then((a) => a.files.map((f) => f.name));
    expect(await onTask()).toEqual(["flyer.txt"]);
    await panel.getByText("attached flyer.txt").waitFor();

    await row.click();
    await row.waitFor({ state: "detached" });
    await until("the file off the task", async () => (await onTask()).length === 0);
    await panel.getByRole("button", { name: "From Files" }).click();
    const picker = page.getByRole("dialog", { name: "Add from Files" });
    await picker.getByLabel("Search Files").fill("flyer");
    await picker.getByRole("button", { name: /flyer\.txt/ }).click();
    await row.waitFor();
    await until("the picked file on the task", async () => (await onTask()).join() === "flyer.txt");

    // Eleven files are refused as a batch: nothing joins the draft.
    const comment = panel.getByRole("textbox", { name: "Comment" });
    const forComment = panel.getByLabel("Files for the comment");
    await forComment.setInputFiles(Array.from({ length: 11 }, (_, i) => text(`f${i}.txt`)));
    await panel.getByText("Attach up to 10 files to one comment.").waitFor();
    expect(await panel.locator(".task-draft-files li").count()).toBe(0);

    await forComment.setInputFiles([text("proof.txt")]);
    await panel.getByText("Ready to attach").waitFor({ timeout: 30_000 });
    await comment.fill("Proof attached.");
    await shoot(page, "panel-files");
    await panel.getByRole("button", { name: "Comment", exact: true }).click();
    const sent = panel.locator(".task-comment", { hasText: "Proof attached." });
    await sent.getByRole("button", { name: "Open proof.txt" }).waitFor();
    await sent.scrollIntoViewIfNeeded();
    await shoot(page, "panel-comment-file");
    const comments = await api<{ comments: { body: string; files: { name: string }[] }[] }>(`/tasks/${task.id}/comments`);
    expect(comments.comments.map((c) => [c.body, c.files.map((f) => f.name)])).toEqual([["Proof attached.", ["proof.txt"]]]);

    // The header's feedback button names the workspace of the open task.
    await page.evaluate(() => {
      window.addEventListener("vorpin:open-feedback", (e) => ((window as unknown as { feedback: unknown }).feedback = (e as CustomEvent).detail), { once: true });
    });
    await panel.getByRole("button", { name: "Open Feedback" }).click();
    const detail = await page.evaluate(() => (window as unknown as { feedback?: { workspace?: string; account?: string } }).feedback);
    expect(detail).toMatchObject({ workspace: STUDIO, account: expect.any(String) });
  });
});

describe("the panel's helpers and templates", () => {
  it("applies a suggestion, adds the proposed steps, and starts a new task from a saved template", async () => {
    const task = await made("Write the copy, pick photos and print");
    const panel = await openPanel(task);

    await panel.getByRole("button", { name: "Suggest who, when and priority" }).click();
    await panel.getByRole("button", { name: "Use this" }).waitFor();
    await shoot(page, "panel-suggestion");
    await panel.getByRole("button", { name: "Use this" }).click();
    await until("the suggestion on the service", async () => {
      const now = (await listed()).find((t) => t.id === task.id);
      return !!now?.assignee_id && !!now.due_at;
    });
    const due = new Date((await listed()).find((t) => t.id === task.id)!.due_at!);
    expect([due.getHours(), due.getMinutes()]).toEqual([17, 0]);

    await panel.getByRole("button", { name: "Break it down" }).click();
    const steps = panel.getByRole("group", { name: "Proposed steps" });
    await steps.getByText(`Steps for #${task.number}. Untick any you don't want.`).waitFor();
    await steps.getByLabel("Pick photos").uncheck();
    await steps.getByRole("button", { name: "Add 2 subtasks" }).click();
    await page.getByText("Added 2 subtasks.").waitFor();
    const subtasks = (await listed()).filter((t) => t.parent_id === task.id).map((t) => t.title);
    expect(subtasks.sort()).toEqual(["Print", "Write the copy"]);

    await panel.getByRole("button", { name: "More for this task" }).click();
    await page.getByRole("menuitem", { name: "Save as a template" }).click();
    const save = page.getByRole("dialog", { name: "Save as a template" });
    await save.getByLabel("Template name").fill("Print run");
    await save.getByLabel("Template name").press("Enter");
    await page.getByText("Saved \u201cPrint run\u201d as a template. Use it from New task.").waitFor();

    await openTasks(page, "?scope=main&view=list&task=new");
    const dialog = page.getByRole("dialog", { name: "New task" });
    await dialog.getByLabel("Or start from a template").waitFor({ timeout: 30_000 });
    await shoot(page, "new-task");
    await dialog.getByLabel("Or start from a template").selectOption({ label: "Print run" });
    await until("a second task from the template", async () => (await listed()).filter((t) => t.title === task.title && !t.parent_id).length === 2);
    const copy = (await listed()).find((t) => t.title === task.title && t.id !== task.id)!;
    await page.getByRole("dialog", { name: `Task #${copy.number}` }).getByText("made this from the template Print run").waitFor({ timeout: 30_000 });
    expect((await listed()).filter((t) => t.parent_id === copy.id).map((t) => t.title).sort()).toEqual(["Print", "Write the copy"]);
  });
});

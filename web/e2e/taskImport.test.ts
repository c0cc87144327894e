// Task import, task settings (also the stages editor of the board) and agents'
// deletion requests in Debian's Chromium against the stand-in.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { BrowserContext } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { until } from "./browser";
import { bigExport, lyingBomb } from "./importZips";
import { MINA } from "./standInCalls";
import { STUDIO, useTaskPageStack } from "./taskPageStack";
import { moreAction } from "./taskPageSession";

const OLIVIA = { email: "olivia@vorpin.test", password: "demo-olivia-pass" };

const t = useTaskPageStack();
const { control, shoot } = t;
const signedInPage = (context: BrowserContext, email: string) => t.signedInPage(context, undefined, email);
let files: string;

beforeAll(() => {
  files = mkdtempSync(join(tmpdir(), "vorpin-import-"));
});

afterAll(() => {
  if (files) rmSync(files, { recursive: true, force: true });
});

async function listed(): Promise<{ tasks: { title: string; stage_id: string }[]; stages: { id: string; name: string }[] }> {
  const answer = await fetch(`${t.stack.service.apiOrigin}/api/v1/projects/${STUDIO}/tasks?scope=main`, { headers: { Authorization: "Bearer " + t.mina.token } });
  return (await answer.json()) as never;
}

async function importRequests(): Promise<{ method: string; path: string }[]> {
  const { requests } = await control<{ requests: { method: string; path: string }[] }>("GET", "/requests");
  return requests.filter((r) => r.method !== "OPTIONS" && r.path.includes("/import"));
}

describe("task import in Chromium", () => {
  it("imports the table of a 60 MB export, and imports nothing from a zip that unpacks past a cap", async () => {
    const big = join(files, "Workspace export.zip");
    const zip = bigExport(60);
    expect(zip.length).toBeGreaterThan(55 * 1_048_576);
    expect(zip.length).toBeLessThanOrEqual(62_914_560);
    writeFileSync(big, zip);
    const bomb = join(files, "bomb.zip");
    writeFileSync(bomb, lyingBomb(48));
    const context = await t.browser.newContext();
    try {
      const page = await signedInPage(context, MINA.email);
      await t.openTasks(page, "?scope=main&view=list");
      await moreAction(page, "Import tasks");
      const dialog = page.getByRole("dialog", { name: "Import tasks" });
      await dialog.getByRole("button", { name: "Notion" }).waitFor();
      await shoot(page, "import-sources");
      await dialog.getByRole("button", { name: "Notion" }).click();
      await dialog.getByText("Up to 6 MB and 500 rows at a time. The tasks go into this workspace.").waitFor();
      await shoot(page, "import-choose");

      // The bomb first: the sentence, no preview and no import.
      await control("DELETE", "/requests");
      await dialog.getByLabel("Choose the .zip or CSV").setInputFiles(bomb);
      await dialog.getByText("A file inside that .zip unpacks to more than 40 MB, so it was not read. Unzip it and choose the CSV inside.").waitFor({ timeout: 60_000 });
      expect(await importRequests()).toEqual([]);
      await shoot(page, "import-refused");

      const before = (await listed()).tasks.length;
      await dialog.getByLabel("Choose the .zip or CSV").setInputFiles(big);
      await dialog.getByText("Tasks tasks_all.csv has 300 rows. 300 will become tasks.").waitFor({ timeout: 120_000 });
      await dialog.getByText("Make the stages this workspace does not have: Review. Otherwise those tasks go in the first stage.").waitFor();
      await shoot(page, "import-preview");

      // A changed match asks again: without a title column nothing would be made.
      await dialog.getByLabel("Title (needed)").selectOption("");
      await dialog.getByText("300 rows have no title and will be left out.").waitFor();
      await expect.poll(() => dialog.getByRole("button", { name: "Import 0 tasks" }).isDisabled()).toBe(true);
      await dialog.getByLabel("Title (needed)").selectOption("Name");
      await dialog.getByRole("button", { name: "Import 300 tasks" }).click();
      await dialog.getByText("300 tasks imported", { exact: true }).waitFor({ timeout: 60_000 });
      await dialog.getByText("1 new stage. 1 new label.").waitFor();
      await page.getByText("300 tasks imported.").waitFor();
      await shoot(page, "import-done");

      const after = await listed();
      expect(after.tasks.length).toBe(before + 300);
      expect(after.stages.map((s) => s.name)).toContain("Review");
      const imports = await importRequests();
      expect(imports.filter((r) => r.path.endsWith("/import")).map((r) => r.method)).toEqual(["POST"]);
      await dialog.getByRole("button", { name: "Done" }).click();
      await dialog.waitFor({ state: "detached" });
    } finally {
      await context.close();
    }
  });

  it("shows the task settings tabs and an agent's deletion request to an owner, keeps the task she keeps, and renames a stage from the board", async () => {
    await control("POST", "/tasks/deletion-requests", { workspace: "studio", number: 3, agent: "Scout", reason: "It is a duplicate of the licence task." });
    const context = await t.browser.newContext();
    try {
      const page = await signedInPage(context, OLIVIA.email);
      await t.openTasks(page, "?scope=main&view=list");
      const requests = page.getByRole("region", { name: "Deletion requests" });
      await requests.getByText("An agent asked to delete a task").waitFor({ timeout: 30_000 });
      await requests.getByText("Scout: It is a duplicate of the licence task.").waitFor();
      await shoot(page, "deletion-requests");
      await requests.getByRole("button", { name: "Keep it" }).click();
      await requests.waitFor({ state: "detached" });
      await until("the kept task", async () => (await listed()).tasks.some((t) => t.title === "Renew the design tool licences"));

      await moreAction(page, "Task settings");
      const dialog = page.getByRole("dialog", { name: "Task settings" });
      await dialog.getByText("Nobody is told how to open it. Each person keeps their own choice.").waitFor();
      await shoot(page, "settings-general");
      await dialog.getByRole("tab", { name: "Sections" }).click();
      await dialog.getByLabel("New stage").fill("Blocked");
      await dialog.getByRole("button", { name: "Add", exact: true }).click();
      await dialog.getByRole("button", { name: "Move Blocked earlier" }).waitFor();
      await shoot(page, "settings-sections");
      await dialog.getByRole("tab", { name: "Labels" }).click();
      await dialog.getByLabel("Label name").fill("Renewal Push");
      await dialog.getByRole("button", { name: "Add label" }).click();
      await dialog.getByRole("button", { name: "Delete Renewal Push" }).waitFor();
      await shoot(page, "settings-labels");
      await dialog.getByRole("tab", { name: "Fields" }).click();
      await dialog.getByLabel("Field name").fill("Size");
      await dialog.getByLabel("Kind").selectOption("choice");
      await dialog.getByLabel("Options").fill("S, M, L");
      await dialog.getByRole("button", { name: "Add field" }).click();
      await expect.poll(() => dialog.getByLabel("Options of Size").inputValue()).toBe("S, M, L");
      await shoot(page, "settings-fields");
      await dialog.getByRole("tab", { name: "Repeating" }).click();
      await dialog.getByLabel("Title").fill("Send the weekly report");
      await dialog.getByLabel("Weekday").selectOption("6");
      await dialog.getByRole("button", { name: "Add repeating task" }).click();
      await dialog.getByText(/^Every Sunday at \d\d:00 UTC/).waitFor();
      await shoot(page, "settings-repeating");
      await dialog.getByRole("tab", { name: "Automations" }).click();
      await dialog.getByLabel("The rule in your words").fill("When a task is done, make it due in 2 days, then tell Mina");
      await dialog.getByRole("button", { name: "Check what it will do" }).click();
      await dialog.getByText("When a task is done: make it due in 2 days, then tell Mina Sol.").waitFor();
      await dialog.getByRole("button", { name: "Turn it on" }).click();
      await page.getByText("The automation is on.").waitFor();
      await shoot(page, "settings-automations");
      const stages = (await listed()).stages.map((s) => s.name);
      expect(stages.at(-1)).toBe("Done");
      expect(stages).toContain("Blocked");

      // The same editor from the board: a stage renamed there names its column.
      await dialog.getByRole("button", { name: "Close" }).click();
      await t.openTasks(page, "?scope=main&view=board");
      await page.getByRole("heading", { name: "Blocked" }).waitFor({ timeout: 30_000 });
      await shoot(page, "board-edit-stages");
      await page.getByRole("button", { name: "Edit stages" }).click();
      const editor = page.getByRole("dialog", { name: "Edit stages" });
      const name = editor.getByLabel("Name of Blocked");
      await name.fill("Waiting on others");
      await name.blur();
      await editor.getByLabel("Name of Waiting on others").waitFor();
      await shoot(page, "edit-stages");
      await editor.getByRole("button", { name: "Close" }).click();
      await page.getByRole("heading", { name: "Waiting on others" }).waitFor();
      expect(await page.getByRole("heading", { name: "Blocked" }).count()).toBe(0);
      expect((await listed()).stages.map((s) => s.name)).toContain("Waiting on others");
    } finally {
      await context.close();
    }
  });
});

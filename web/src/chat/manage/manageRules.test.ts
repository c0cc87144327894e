import { strToU8, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { addRequest, HISTORY_DATE_NEEDED } from "./ChatMembers.js";
import { mayCombine, type MergePreview } from "./ChatMerge.js";
import { checkZip, IMPORT_FILE_LIMIT, NOT_A_ZIP, readImportFile, TOO_LARGE, ZIP_TOO_LARGE } from "./importRules.js";
import { actionsFor, canSave, ruleStatus, statsLine, watcherButton, type WatcherEntry } from "./watcherRules.js";

describe("import checks", () => {
  it("refuses a file one byte over 12 MB without reading it", async () => {
    let read = false;
    const big = { size: IMPORT_FILE_LIMIT + 1, arrayBuffer: async () => ((read = true), new ArrayBuffer(0)) } as unknown as Blob;
    expect(await readImportFile(big, "teams")).toEqual({ error: TOO_LARGE });
    expect(read).toBe(false);
  });

  it("stops a small archive that unpacks past the limit, even when its directory lies about the size", () => {
    const bomb = zipSync({ "users.json": strToU8("[]"), "general/a.json": new Uint8Array(70 * 1024 * 1024) }, { level: 1 });
    expect(bomb.length).toBeLessThan(1024 * 1024);
    expect(checkZip(bomb)).toBe(ZIP_TOO_LARGE);
    // Claim 1 byte for the big entry in the central directory: the inflater still counts.
    const lying = bomb.slice();
    const view = new DataView(lying.buffer);
    for (let i = lying.length - 22; i >= 0; i--) {
      if (view.getUint32(i, true) !== 0x06054b50) continue;
      let at = view.getUint32(i + 16, true);
      for (let n = 0; n < view.getUint16(i + 10, true); n++) {
        view.setUint32(at + 24, 1, true);
        at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
      }
      break;
    }
    expect(checkZip(lying)).toBe(ZIP_TOO_LARGE);
    // Making and inflating 70 MB takes many seconds on a busy machine (the fastest level
    // packs zeros well under the megabyte all the same).
  }, 120_000);

  it("passes a normal export and names a file that is not a ZIP", async () => {
    const ok = zipSync({ "users.json": strToU8("[]"), "general/a.json": strToU8("[]") });
    expect(checkZip(ok)).toBeNull();
    expect(checkZip(strToU8("not a zip at all, just text"))).toBe(NOT_A_ZIP);
    const file = new Blob([ok]);
    const read = await readImportFile(file, "slack");
    expect("base64" in read && atob(read.base64).length).toBe(ok.length);
  });
});

describe("member history", () => {
  it.each([
    ["new messages only", "none", "", { body: { user_id: "u", history: "none" } }],
    ["all history", "all", "", { body: { user_id: "u", history: "all" } }],
    ["a date", "since", "2026-03-04", { body: { user_id: "u", history: "since", history_since: new Date("2026-03-04").toISOString() } }],
    ["since without a date sends nothing", "since", "", { error: HISTORY_DATE_NEEDED }],
  ] as const)("%s", (_name, history, since, expected) => {
    expect(addRequest("u", history, since)).toEqual(expected);
  });
});

describe("merge", () => {
  const preview = (can_merge: boolean): MergePreview => ({
    can_merge, blocked_by_destination_access: false, confirmation: can_merge ? "t" : null, combined_member_count: 3,
    source: { history: { messages: 1, attachments: 0 } }, target: { history: { messages: 1, attachments: 0 } },
  });
  it("is offered only when the preview can merge and the box is ticked", () => {
    expect([mayCombine(preview(true), false), mayCombine(preview(false), true), mayCombine(null, true), mayCombine(preview(true), true)])
      .toEqual([false, false, false, true]);
  });
});

describe("watchers", () => {
  it.each([
    ["a task with links: two actions, the reply second, templates as written", "task", true, [
      { kind: "create_task", sub_project_id: "s1", title: "${match.title}", notes: "${match.details}\n\n${message.link}", priority: "${match.priority}" },
      { kind: "reply", body: "Tracked as [#${task.number}](${task.link})." },
    ]],
    ["a task without links", "task", false, [
      { kind: "create_task", sub_project_id: "s1", title: "${match.title}", notes: "${match.details}\n\n${message.link}", priority: "${match.priority}" },
    ]],
    ["notify me", "notify", true, [{ kind: "notify_me", body: "${match.reply}\n\n${message.link}" }]],
    ["custom", "custom", true, [{ kind: "reply", body: "${match.reply}" }]],
    ["keep the saved ones", "keep", true, [{ kind: "move_task", task_id: "t" }]],
  ] as const)("%s", (_name, then, taskLinks, expected) => {
    expect(actionsFor(then, { kept: [{ kind: "move_task", task_id: "t" }], space: "s1", taskLinks })).toEqual(expected);
  });

  const entry = (enabled: boolean, stats = { processed: 4, pending: 0, failed: 0 }, last_error: string | null = null): WatcherEntry => ({
    rule: { id: "r", name: "n", condition: "c", instructions: "", actions: [], enabled, agent_id: "a", last_error, last_processed_at: null },
    stats, can_edit: true,
  });
  it("names the button and each rule's state", () => {
    expect(watcherButton([], new Set())).toEqual({ text: "Watchers", title: "Watch this conversation" });
    expect(watcherButton([entry(true), entry(false)], new Set())).toEqual({ text: "Watching · 1", title: "2 saved watchers" });
    expect(watcherButton([entry(true, { processed: 1, pending: 0, failed: 2 })], new Set()).text).toBe("Waiting · 1");
    expect(watcherButton([entry(true)], new Set(["a"])).text).toBe("Waiting · 1");
    expect([ruleStatus(entry(true), false), ruleStatus(entry(true, { processed: 0, pending: 1, failed: 0 }), false), ruleStatus(entry(false), false)])
      .toEqual(["Enabled", "Waiting", "Stopped"]);
    expect(statsLine(entry(true, { processed: 4, pending: 1, failed: 2 }), () => "x")).toBe("4 checked · 1 queued · 2 failed");
  });

  it("saves only with an agent, a name, a condition and, for custom, the text", () => {
    const form = { agent: "a", name: "n", condition: "c", then: "custom" as const, instructions: "" };
    expect([canSave(form), canSave({ ...form, instructions: "say hi" }), canSave({ ...form, then: "notify" }), canSave({ ...form, then: "notify", agent: "" })])
      .toEqual([false, true, true, false]);
  });
});

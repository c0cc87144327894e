import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  SYNC_PROGRESS_EVENT,
  canRetrySync,
  onSyncRetry,
  resetSyncProgress,
  retrySync,
  syncProgress,
  syncRetryOutcome,
  updateSyncProgress,
  type SyncIncident,
} from "./progress.js";

let online = true;
let announced: string[] = [];
const record = (event: Event) => announced.push((event as CustomEvent<{ account: string }>).detail.account);

beforeEach(() => {
  resetSyncProgress();
  online = true;
  announced = [];
  vi.spyOn(navigator, "onLine", "get").mockImplementation(() => online);
  window.addEventListener(SYNC_PROGRESS_EVENT, record);
});
afterEach(() => window.removeEventListener(SYNC_PROGRESS_EVENT, record));

const incident = (account = "a1") => syncProgress(account).incident!;

describe("incidents", () => {
  it("opens with a task failure, recovers with a clean task sync, and a later failure opens the next", () => {
    updateSyncProgress("a1", "tasks", { busy: true });
    expect(syncProgress("a1").incident).toBeNull();
    updateSyncProgress("a1", "tasks", { busy: false, failed: true });
    const first = incident();
    expect(first).toMatchObject({ domains: ["tasks"], resolved: [], recovered: false });

    updateSyncProgress("a1", "tasks", { busy: false, failed: false, lastSynced: 5 });
    expect(incident()).toMatchObject({ id: first.id, domains: ["tasks"], resolved: ["tasks"], recovered: true });

    updateSyncProgress("a1", "messages", { failed: true });
    expect(incident().id).not.toBe(first.id);
    expect(incident()).toMatchObject({ domains: ["messages"], recovered: false });
  });

  it("counts a domain resolved only with nothing pending, and recovers only when every failed domain is", () => {
    updateSyncProgress("a1", "messages", { failed: true });
    updateSyncProgress("a1", "tasks", { failed: true });
    updateSyncProgress("a1", "messages", { failed: false, pending: 3 });
    expect(incident().resolved).toEqual([]);
    updateSyncProgress("a1", "messages", { pending: 0 });
    expect(incident()).toMatchObject({ resolved: ["messages"], recovered: false });
    updateSyncProgress("a1", "tasks", { failed: false });
    expect(incident().recovered).toBe(true);
  });

  it("takes a domain that fails again out of resolved and attempted", () => {
    updateSyncProgress("a1", "messages", { failed: true });
    updateSyncProgress("a1", "tasks", { failed: true });
    onSyncRetry("a1", "messages", () => {});
    retrySync("a1");
    updateSyncProgress("a1", "messages", { busy: false, failed: false });
    expect(incident()).toMatchObject({ resolved: ["messages"], attempted: ["messages"], retrying: [] });
    updateSyncProgress("a1", "messages", { failed: true });
    expect(incident()).toMatchObject({ resolved: [], attempted: [], domains: ["messages", "tasks"] });
  });

  it("keeps accounts apart and announces only real changes", () => {
    updateSyncProgress("a1", "messages", { failed: true });
    updateSyncProgress("a1", "messages", { failed: true });
    updateSyncProgress("a2", "tasks", { pending: 2, busy: undefined });
    expect(announced).toEqual(["a1", "a2"]);
    expect(syncProgress("a2").incident).toBeNull();
    expect(syncProgress("a2").domains.tasks).toEqual({ pending: 2, busy: false, failed: false, lastSynced: 0 });
  });
});

describe("retries", () => {
  it("retries only the domains whose engines accept, and a quiet report keeps the retry going", () => {
    const ran: string[] = [];
    onSyncRetry("a1", "messages", () => {
      ran.push("messages");
      updateSyncProgress("a1", "messages", { busy: true });
    });
    onSyncRetry("a2", "tasks", () => ran.push("other account"));
    updateSyncProgress("a1", "messages", { failed: true });
    updateSyncProgress("a1", "tasks", { failed: true });
    expect(canRetrySync("a1")).toBe(true);

    expect(retrySync("a1")).toBe(true);
    expect(ran).toEqual(["messages"]);
    expect(incident()).toMatchObject({ retrying: ["messages"], attempted: ["messages"] });
    expect(syncRetryOutcome(incident(), ["messages", "tasks"])).toBe("in_progress");
    expect(canRetrySync("a1")).toBe(false);

    updateSyncProgress("a1", "messages", { busy: false, failed: false, pending: 4 }, true);
    expect(incident().retrying).toEqual(["messages"]);
    updateSyncProgress("a1", "messages", { busy: false, failed: true });
    expect(incident().retrying).toEqual([]);
    expect(syncRetryOutcome(incident(), ["messages", "tasks"])).toBe("partially_retried");
    expect(syncRetryOutcome(incident(), ["messages"])).toBe("still_failing");
  });

  it.each<[string, () => void]>([
    ["offline", () => (online = false)],
    ["a failed domain is busy", () => updateSyncProgress("a1", "tasks", { busy: true })],
    ["nothing failed any more", () => updateSyncProgress("a1", "tasks", { failed: false, pending: 1 })],
  ])("offers no retry when %s", (_, setup) => {
    updateSyncProgress("a1", "tasks", { failed: true });
    setup();
    expect(canRetrySync("a1")).toBe(false);
    expect(retrySync("a1")).toBe(false);
  });

  it("offers no retry without an incident", () => {
    updateSyncProgress("a1", "tasks", { busy: true });
    expect(canRetrySync("a1")).toBe(false);
  });

  it("runs a handler for a retry event without detail, and stops after unregistering", () => {
    let runs = 0;
    const off = onSyncRetry("a1", "tasks", () => runs++);
    window.dispatchEvent(new CustomEvent("vorpin:retry-sync"));
    off();
    window.dispatchEvent(new CustomEvent("vorpin:retry-sync"));
    expect(runs).toBe(1);
  });
});

describe("syncRetryOutcome", () => {
  const base: SyncIncident = { id: "i", domains: ["messages", "tasks"], retrying: [], attempted: [], resolved: [], recovered: false };
  it.each<[string, Partial<SyncIncident>, string]>([
    ["nothing retried", {}, "not_requested"],
    ["one of two retried", { attempted: ["tasks"] }, "partially_retried"],
    ["both retried, still failing", { attempted: ["tasks", "messages"] }, "still_failing"],
    ["both retried and recovered", { attempted: ["tasks", "messages"], recovered: true }, "recovered"],
    ["one retrying", { attempted: ["tasks", "messages"], retrying: ["tasks"] }, "in_progress"],
  ])("%s", (_, change, outcome) => {
    expect(syncRetryOutcome({ ...base, ...change }, ["messages", "tasks"])).toBe(outcome);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountEntry } from "../accounts/accountList.js";
import { testSession, type TestSession } from "../api/testSupport.js";
import type { ProjectSummary } from "../workspaces/types.js";
import { awayDetector, digestFor, sendAwayDigests, startAwayDigest, type Digest } from "./awayDigest.js";
import { installFakeClock, type FakeClock } from "./testSupport.js";

let clock: FakeClock;
let visibility: DocumentVisibilityState;
beforeEach(() => {
  clock = installFakeClock();
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
});
afterEach(() => {
  clock.restore();
  delete (document as { visibilityState?: unknown }).visibilityState;
});

const account = (slot: number, uid: string, email = uid + "@example.test"): AccountEntry => ({
  slot, uid, userId: "person-" + uid, name: uid.toUpperCase(), email, avatar: null,
});
const workspace = (short_id: string, counts: Partial<ProjectSummary> = {}): ProjectSummary => ({ id: "id-" + short_id, short_id, name: short_id, ...counts });

describe("awayDetector", () => {
  /** Calls the detector at the given times (ms from the start) with the page seen or not. */
  function run(calls: Array<[number, boolean]>): boolean[] {
    const detector = awayDetector();
    const start = clock.now();
    return calls.map(([at, active]) => {
      clock.advance(start + at - clock.now());
      return detector.check(active);
    });
  }

  it.each<[string, Array<[number, boolean]>, boolean[]]>([
    ["no answer while seen all along", [[0, true], [15_000, true], [30_000, true]], [false, false, false]],
    ["a minute unseen", [[0, false], [30_000, false], [60_000, true]], [false, false, true]],
    ["less than a minute unseen", [[0, false], [45_000, false], [59_000, true]], [false, false, false]],
    ["a sleep while seen", [[0, true], [90_001, true]], [false, true]],
    ["no sleep at exactly 90 s", [[0, true], [90_000, true]], [false, false]],
    ["a sleep while unseen, remembered until seen", [[0, false], [100_000, false], [105_000, true]], [false, false, true]],
    ["no second digest within a minute", [[0, false], [60_000, true], [60_001, false], [120_000, true], [121_000, false], [200_000, true]], [false, true, false, false, false, true]],
  ])("%s", (_, calls, answers) => {
    expect(run(calls)).toEqual(answers);
  });
});

describe("digestFor", () => {
  const bea = account(1, "bea");
  it.each<[string, ProjectSummary[], Digest | null]>([
    ["nothing new", [workspace("ab12cd34", { unread_count: 0 })], null],
    [
      "one workspace with only messages",
      [workspace("ab12cd34", { unread_count: 1 }), workspace("zz99yy88")],
      { title: "While you were away · bea@example.test", body: "1 unread message in 1 workspace.", path: "/p/ab12cd34/chat?account=person-bea" },
    ],
    [
      "one workspace with messages and other updates",
      [workspace("ab12cd34", { unread_count: 3, new_tasks: 1 })],
      { title: "While you were away · bea@example.test", body: "3 unread messages and 1 other update in 1 workspace.", path: "/p/ab12cd34?account=person-bea" },
    ],
    [
      "several workspaces",
      [workspace("ab12cd34", { new_meetings: 1, new_board: 1 }), workspace("zz99yy88", { new_files: 2, new_time: 1 })],
      { title: "While you were away · bea@example.test", body: "5 other updates in 2 workspaces.", path: "/projects?account=person-bea" },
    ],
  ])("%s", (_, projects, digest) => {
    expect(digestFor(bea, projects)).toEqual(digest);
  });

  it("names the account by its name when it has no e-mail", () => {
    expect(digestFor(account(1, "bea", ""), [workspace("a", { unread_count: 2 })])?.title).toBe("While you were away · BEA");
  });
});

describe("sendAwayDigests", () => {
  it("alerts each listed account that still holds its user, skipping failed reads", async () => {
    const sessions: Record<number, TestSession> = { 0: testSession("tab"), 1: testSession("bea"), 2: testSession("someone-else"), 3: testSession("dee") };
    const sent: Array<[string, string]> = [];
    await sendAwayDigests({
      list: () => [account(0, "tab"), account(1, "bea"), account(2, "cy"), account(3, "dee")],
      session: (slot) => sessions[slot]!,
      fetchProjects: async (slot) => {
        if (slot === 3) throw new Error("offline");
        return [workspace("s" + slot, { unread_count: 2 })];
      },
      alert: (digest, who) => sent.push([who.uid, digest.path]),
    });
    expect(sent.sort()).toEqual([
      ["bea", "/p/s1/chat?account=person-bea"],
      ["tab", "/p/s0/chat?account=person-tab"],
    ]);
  });
});

describe("startAwayDigest", () => {
  it("asks every 15 seconds and when the page becomes visible", async () => {
    const fetchProjects = vi.fn(async () => [workspace("ab12cd34", { unread_count: 1 })]);
    const alert = vi.fn();
    const stop = startAwayDigest({ list: () => [account(0, "tab")], session: () => testSession("tab"), fetchProjects, alert });
    visibility = "hidden";
    // The unseen stretch starts with the first check that finds the page hidden, at 15 s.
    clock.advance(60_000);
    document.dispatchEvent(new Event("visibilitychange"));
    clock.advance(15_000);
    expect(fetchProjects).not.toHaveBeenCalled();
    visibility = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.waitFor(() => expect(alert).toHaveBeenCalledTimes(1));
    stop();
    expect(clock.pending()).toEqual([]);
  });
});

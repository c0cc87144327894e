import "fake-indexeddb/auto";
import { act, cleanup, configure, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OUTBOX_DB, outbox } from "../chat/outbox/index.js";
import { deleteDatabase, inProcessWorker } from "../chat/outbox/testSupport.js";
import { message } from "../chat/testMessages.js";
import { OutboxDatabase } from "../chat/outbox/database.js";
import { installManualClock } from "../app/api/testSupport.js";
import { AppFrame } from "../app/chrome/AppFrame.js";
import { type FakeAuth, fakeAuth, me, renderChrome, signedIn } from "../app/chrome/testSupport.js";
import { installFakeShell } from "../app/desktop/fakeShell.js";
import { resetSyncProgress, updateSyncProgress } from "../app/sync/progress.js";
import { registerFeatures } from "./features.js";

vi.mock("../app/bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../app/bridge/ipc.js")>()),
  isShell: () => true,
}));
const fake = vi.hoisted(() => ({ current: null as unknown as FakeAuth }));
vi.mock("../app/accounts/index.js", async (importOriginal) =>
  (await import("../app/chrome/testSupport.js")).accountsWith(() => fake.current, importOriginal as never),
);

configure({ asyncUtilTimeout: 10_000 });

// The tab account signed in as uid "uid-ann", person id "p_ann": the frame's bar
// must follow the uid, under which the outbox and the sync engines file it.
const UID = signedIn.status === "signedIn" ? signedIn.uid : "";

let clock: ReturnType<typeof installManualClock>;
let unregister: () => void;

beforeEach(() => {
  unregister = registerFeatures();
  resetSyncProgress();
  localStorage.clear();
  fake.current = fakeAuth(signedIn);
  installFakeShell().handle("plugin:app|version", () => "1.2.3");
  outbox.useFactory(() => inProcessWorker());
});
afterEach(async () => {
  cleanup();
  unregister();
  clock?.restore();
  outbox.useFactory(() => inProcessWorker());
  await deleteDatabase(OUTBOX_DB);
});

const bar = () => screen.getByRole("contentinfo", { name: "Vorpin status" });

describe("the shell's status bar in the frame", { timeout: 30_000 }, () => {
  it("counts the outbox rows and follows the sync progress of the tab's uid, not of its person id", async () => {
    expect(UID).not.toBe(me.id);
    await outbox.save(UID, message({ id: "m1", author_id: me.id }), me.id);
    // Filed under the person id by an earlier build: not this account's queue.
    const database = new OutboxDatabase(indexedDB);
    for (const [index, id] of ["m2", "m3"].entries()) {
      await database.handle({ request: index + 1, op: "save", account: me.id, person: me.id, message: message({ id, author_id: me.id }) });
    }
    database.close();

    clock = installManualClock();
    renderChrome(<AppFrame />);
    expect(await within(bar()).findByText("1 message queued")).toBeTruthy();

    act(() => updateSyncProgress(me.id, "messages", { failed: true }));
    expect(within(bar()).queryByText("Sync needs attention")).toBeNull();
    act(() => updateSyncProgress(UID, "messages", { failed: true }));
    expect(within(bar()).getByText("Sync needs attention")).toBeTruthy();
  });
});

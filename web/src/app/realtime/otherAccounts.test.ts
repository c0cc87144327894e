// The other accounts' sockets against a loopback service socket.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountEntry } from "../accounts/accountList.js";
import { installSessions, testSession, type TestSession } from "../api/testSupport.js";
import type { RealtimeFrame } from "./frames.js";
import { OtherAccountSockets } from "./otherAccounts.js";
import { connectWs, installFakeClock, startService, type FakeClock, type ServiceConnection, type TestService } from "./testSupport.js";

const waitFor = <T>(check: () => T) => vi.waitFor(check, { timeout: 10_000, interval: 10 });
vi.setConfig({ testTimeout: 20_000 });

let clock: FakeClock;
let service: TestService;
let sessions: Record<number, TestSession>;
let uninstall: () => void;
let sockets: OtherAccountSockets | null;

const entry = (slot: number, uid: string): AccountEntry => ({
  slot, uid, userId: "person-" + uid, name: uid.toUpperCase(), email: uid + "@example.test", avatar: null,
});

function list(...entries: AccountEntry[]): void {
  localStorage.setItem("vorpin.accounts", JSON.stringify(entries));
}

beforeEach(async () => {
  clock = installFakeClock();
  sessionStorage.setItem("vorpin.slot", "0");
  sessions = { 0: testSession("tab"), 1: testSession("bea"), 2: testSession("cy") };
  uninstall = installSessions(sessions[0]!, sessions);
  service = await startService(0, (frame, connection) => {
    if (frame.type === "auth" && String(frame.token).startsWith("token-of-")) connection.send({ type: "ready", online: {} });
  });
  sockets = null;
});

afterEach(async () => {
  sockets?.stop();
  uninstall();
  await service.close();
  clock.restore();
  localStorage.clear();
});

/** The open connection authenticated as `uid`. */
const connectionOf = (uid: string): ServiceConnection | undefined =>
  service.connections.find((c) => !c.closed && c.frames[0]?.token === "token-of-" + uid);

function start(frames: Array<[string, RealtimeFrame]> = []) {
  const made = new OtherAccountSockets({
    socket: { address: service.address, connect: connectWs },
    onFrame: (account, frame) => frames.push([account.uid, frame]),
  });
  sockets = made;
  made.start();
  return made;
}

describe("OtherAccountSockets", () => {
  it("keeps one socket per other account and closes a signed-out one within one reconciliation", async () => {
    list(entry(0, "tab"), entry(1, "bea"), entry(2, "cy"));
    const frames: Array<[string, RealtimeFrame]> = [];
    start(frames);
    await waitFor(() => expect(frames.filter(([, f]) => f.type === "connected").map(([uid]) => uid).sort()).toEqual(["bea", "cy"]));
    expect(service.connections).toHaveLength(2);
    const bea = connectionOf("bea")!;

    // Signed out in another tab: the instance lets go and the entry leaves the list.
    sessions[1]!.user = null;
    list(entry(0, "tab"), entry(2, "cy"));
    clock.advance(30_000);
    await waitFor(() => expect(bea.closed).toBe(true));
    expect(connectionOf("cy")).toBeDefined();
    expect(sockets!.accounts.map((a) => a.uid)).toEqual(["cy"]);

    // Signed in again there: the next run opens it.
    sessions[1]!.user = "bea";
    list(entry(0, "tab"), entry(1, "bea"), entry(2, "cy"));
    window.dispatchEvent(new StorageEvent("storage", { key: "vorpin.accounts" }));
    await waitFor(() => expect(connectionOf("bea")).toBeDefined());
  });

  it("opens no socket for a slot whose instance holds another user, nor for the tab's own slot", async () => {
    list(entry(0, "tab"), entry(1, "someone-else"), entry(2, "cy"));
    start();
    await waitFor(() => expect(connectionOf("cy")).toBeDefined());
    expect(service.connections).toHaveLength(1);
  });

  it("drops the frames of a slot whose user changed, and stops its socket at the next run", async () => {
    list(entry(0, "tab"), entry(2, "cy"));
    const frames: Array<[string, RealtimeFrame]> = [];
    start(frames);
    await waitFor(() => expect(connectionOf("cy")).toBeDefined());
    const cy = connectionOf("cy")!;
    await waitFor(() => expect(frames).toHaveLength(1));
    sessions[2]!.user = "dee";
    cy.send({ type: "message.created" });
    cy.send({ type: "marker" });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(frames.map(([, f]) => f.type)).toEqual(["connected"]);
    clock.advance(30_000);
    await waitFor(() => expect(cy.closed).toBe(true));
    expect(service.connections).toHaveLength(1);
  });

  it("stops every socket and timer when stopped", async () => {
    list(entry(1, "bea"), entry(2, "cy"));
    const made = start();
    await waitFor(() => expect(service.connections.filter((c) => !c.closed)).toHaveLength(2));
    made.stop();
    await waitFor(() => expect(service.connections.every((c) => c.closed)).toBe(true));
    expect(clock.pending()).toEqual([]);
    window.dispatchEvent(new StorageEvent("storage", { key: "vorpin.accounts" }));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(service.connections).toHaveLength(2);
  });
});

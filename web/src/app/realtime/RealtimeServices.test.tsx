// The provider's own work in the shell's main window, with two signed-in
// accounts and a loopback service socket.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { page } from "../accounts/page.js";
import { installSessions, testSession } from "../api/testSupport.js";
import { installFakeShell, jsonResponse, type FakeShell } from "../desktop/fakeShell.js";
import { ProjectListContext } from "../workspaces/context.js";
import type { ProjectSummary } from "../workspaces/types.js";
import { FakeAudio } from "../sound/fakeAudio.js";
import { RealtimeSocketProvider } from "./RealtimeProvider.js";
import { RealtimeServices } from "./RealtimeServices.js";
import { connectWs, installFakeClock, startService, type FakeClock, type ServiceConnection, type TestService } from "./testSupport.js";

vi.mock("../bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/ipc.js")>()),
  isShell: () => true,
}));

const waitFor = <T,>(check: () => T) => vi.waitFor(check, { timeout: 10_000, interval: 10 });
vi.setConfig({ testTimeout: 20_000 });

let clock: FakeClock;
let service: TestService;
let shell: FakeShell;
let uninstall: () => void;
let requests: Array<{ method: string; path: string; body: unknown; token: string | null }>;
let visibility: DocumentVisibilityState;
let vibrations: Array<number | number[]>;
/** Whether the service keeps a connection waiting for its "ready" (the test sends it). */
let holdReady: boolean;

beforeEach(async () => {
  clock = installFakeClock();
  holdReady = false;
  FakeAudio.reset();
  vi.stubGlobal("Audio", FakeAudio);
  vibrations = [];
  Object.defineProperty(navigator, "vibrate", {
    configurable: true,
    value: (pattern: number | number[]) => (vibrations.push(pattern), true),
  });
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
  vi.spyOn(document, "hasFocus").mockImplementation(() => visibility === "visible");
  delete (globalThis.__VORPIN__ as { label?: string }).label;
  history.replaceState(null, "", "/p/ab12cd34-team/tasks");

  sessionStorage.setItem("vorpin.slot", "0");
  localStorage.setItem("vorpin.desktopAlerts", "on");
  localStorage.setItem(
    "vorpin.accounts",
    JSON.stringify([
      { slot: 0, uid: "tab", userId: "person-tab", name: "Tia", email: "tia@example.test", avatar: null },
      { slot: 1, uid: "bea", userId: "person-bea", name: "Bea", email: "bea@example.test", avatar: null },
    ]),
  );
  uninstall = installSessions(testSession("tab"), { 0: testSession("tab"), 1: testSession("bea") });

  shell = installFakeShell();
  shell.handle("store_managed_updates", () => false);
  shell.handle("plugin:notification|is_permission_granted", () => true);
  requests = [];
  shell.http = (url, init) => {
    const headers = new Headers(init.headers);
    requests.push({
      method: init.method ?? "GET",
      path: new URL(url).pathname.replace(/^\/api\/v1/, ""),
      body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
      token: headers.get("Authorization"),
    });
    return jsonResponse({});
  };
  service = await startService(0, (frame, connection) => {
    if (frame.type === "auth" && String(frame.token).startsWith("token-of-") && !holdReady) connection.send({ type: "ready", online: {} });
  });
});

afterEach(async () => {
  cleanup();
  uninstall();
  await service.close();
  clock.restore();
  localStorage.clear();
  sessionStorage.clear();
  delete (document as { visibilityState?: unknown }).visibilityState;
  delete (navigator as { vibrate?: unknown }).vibrate;
});

const workspaces = (spaces: string[], unread = 0): ProjectSummary[] => [
  { id: "w1", short_id: "ab12cd34", name: "Team", main_access: true, unread_count: unread, sub_projects: spaces.map((id) => ({ id, name: id, color: "mint" })) },
];

function tree(projects: ProjectSummary[]) {
  const socket = { address: service.address, connect: connectWs };
  return (
    <ProjectListContext.Provider value={{ projects, loaded: true, refresh: () => {} }}>
      <RealtimeSocketProvider uid="tab" options={{ ...socket, token: async () => "token-of-tab" }}>
        <RealtimeServices
          account={{ uid: "tab", personId: "person-tab", email: "tia@example.test", name: "Tia" }}
          others={{ socket }}
          ping={{ post: async () => ({}) }}
        />
      </RealtimeSocketProvider>
    </ProjectListContext.Provider>
  );
}

async function connectionOf(uid: string): Promise<ServiceConnection> {
  let found: ServiceConnection | undefined;
  await waitFor(() => {
    found = service.connections.find((c) => !c.closed && c.frames[0]?.token === "token-of-" + uid);
    expect(found).toBeDefined();
  });
  return found!;
}

/** Resolves once the page has handled every frame sent to `connection` so far (another account's only). */
async function handled(connection: ServiceConnection): Promise<void> {
  let seen = false;
  const onActivity = () => (seen = true);
  window.addEventListener("vorpin.accountActivity", onActivity);
  connection.send({ type: "message.created", conversation_id: "flush" });
  try {
    await waitFor(() => expect(seen).toBe(true));
  } finally {
    window.removeEventListener("vorpin.accountActivity", onActivity);
  }
}

const ringDialogs = () => screen.queryAllByRole("alertdialog", { name: "Incoming call on another account" });
const ringPosts = () => requests.filter((r) => r.method === "POST" && r.path.endsWith("/ring"));
const notified = () => shell.argsOf("plugin:notification|notify") as Array<Record<string, unknown>>;

function ringing(members: Record<string, unknown> = {}) {
  return {
    type: "call.ringing",
    meeting_id: "m1",
    call_id: "c1",
    attempt_id: "a1",
    expires_at: (clock.now() + 60_000) / 1_000,
    url: "/p/ab12cd34/meetings/m1",
    caller: { id: "u9", name: "Ada" },
    ...members,
  };
}

describe("rings of another account", () => {
  it("rings once per attempt for 45 seconds, confirms it as that account, and stops on call.stop", async () => {
    render(tree(workspaces([])));
    const bea = await connectionOf("bea");

    bea.send(ringing());
    await waitFor(() => expect(ringDialogs()).toHaveLength(1));
    const dialog = ringDialogs()[0]!;
    expect(dialog.textContent).toContain("Ada is calling");
    expect(dialog.textContent).toContain("For bea@example.test");
    expect(dialog.textContent).toContain("Open this account to answer. Switching accounts leaves any call in this window.");
    await waitFor(() => expect(ringPosts()).toHaveLength(1));
    expect(ringPosts()[0]).toEqual({
      method: "POST",
      path: "/meetings/m1/ring",
      body: { state: "ringing", attempt_id: "a1" },
      token: "Bearer token-of-bea",
    });
    await waitFor(() => expect(FakeAudio.made.filter((a) => a.loop && !a.paused)).toHaveLength(1));
    expect(shell.names()).toEqual(expect.arrayContaining(["plugin:window|show", "plugin:window|unminimize", "plugin:window|set_focus"]));
    expect(vibrations).toEqual([[300, 150, 300]]);
    act(() => clock.advance(4_000));
    expect(vibrations).toEqual([[300, 150, 300], [300, 150, 300]]);

    // The same attempt again: no second ring, no second confirmation.
    bea.send(ringing());
    await handled(bea);
    expect(ringDialogs()).toHaveLength(1);
    expect(ringPosts()).toHaveLength(1);

    act(() => clock.advance(41_000));
    expect(ringDialogs()).toHaveLength(0);
    expect(FakeAudio.made[0]!.released).toBe(true);
    expect(vibrations.at(-1)).toBe(0);

    bea.send(ringing({ attempt_id: "a2", call_id: "c2" }));
    await waitFor(() => expect(ringDialogs()).toHaveLength(1));
    bea.send({ type: "call.stop", meeting_id: "m1", attempt_id: "a2" });
    await waitFor(() => expect(ringDialogs()).toHaveLength(0));
    bea.send(ringing({ attempt_id: "a2", call_id: "c2" }));
    await handled(bea);
    expect(ringDialogs()).toHaveLength(0);
    expect(ringPosts().map((r) => (r.body as { attempt_id: string }).attempt_id)).toEqual(["a1", "a2"]);
  });

  it("refuses a ring whose expires_at has passed", async () => {
    render(tree(workspaces([])));
    const bea = await connectionOf("bea");
    bea.send(ringing({ expires_at: (clock.now() - 1_000) / 1_000 }));
    bea.send(ringing({ attempt_id: "a3", url: "https://elsewhere.test/p/x" }));
    await handled(bea);
    expect(ringDialogs()).toHaveLength(0);
    expect(ringPosts()).toHaveLength(0);
  });

  it("opens the ringing account at the call's path, and only while it is still signed in here", async () => {
    const load = vi.spyOn(page, "load").mockImplementation(() => {});
    render(tree(workspaces([])));
    const bea = await connectionOf("bea");
    bea.send(ringing());
    await waitFor(() => expect(ringDialogs()).toHaveLength(1));
    fireEvent.click(within(ringDialogs()[0]!).getByRole("button", { name: "Open account" }));
    expect(load).toHaveBeenCalledWith("/p/ab12cd34/meetings/m1?account=person-bea");
    expect(ringDialogs()).toHaveLength(0);

    bea.send(ringing({ attempt_id: "a4" }));
    await waitFor(() => expect(ringDialogs()).toHaveLength(1));
    localStorage.setItem("vorpin.accounts", JSON.stringify([]));
    fireEvent.click(within(ringDialogs()[0]!).getByRole("button", { name: "Open account" }));
    expect(load).toHaveBeenCalledTimes(1);
  });
});

describe("rings of an account that leaves", () => {
  it("closes the ring when its account is signed out, at the next reconciliation", async () => {
    render(tree(workspaces([])));
    const bea = await connectionOf("bea");
    bea.send(ringing());
    await waitFor(() => expect(ringDialogs()).toHaveLength(1));
    localStorage.setItem("vorpin.accounts", JSON.stringify([JSON.parse(localStorage.getItem("vorpin.accounts")!)[0]]));
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: "vorpin.accounts" })));
    await waitFor(() => expect(ringDialogs()).toHaveLength(0));
    await waitFor(() => expect(bea.closed).toBe(true));
  });
});

describe("desktop alerts in the main window", () => {
  const note = (members: Record<string, unknown>) => ({ type: "notification.created", id: "n", kind: "message", body: "hi", ...members });

  it("raises none for the workspace in focus and one for another workspace", async () => {
    render(tree(workspaces([])));
    const tab = await connectionOf("tab");
    tab.send(note({ title: "Same", url: "/p/ab12cd34/chat?message=m", sound: true }));
    tab.send(note({ title: "Elsewhere", url: "https://elsewhere.test/p/zz99yy88/chat" }));
    tab.send(note({ title: "Other", url: "/p/zz99yy88/chat", sound: true }));
    await waitFor(() => expect(notified()).toHaveLength(1));
    expect(notified()[0]).toMatchObject({ title: "Other", body: "hi", extra: { path: "/p/zz99yy88/chat" } });
    // In front, no sound.
    expect(notified()[0]).not.toHaveProperty("sound");
  });

  it("alerts with sound for the workspace in focus while the window is hidden", async () => {
    visibility = "hidden";
    render(tree(workspaces([])));
    const tab = await connectionOf("tab");
    tab.send(note({ title: "Same", url: "/p/ab12cd34/chat", sound: true }));
    await waitFor(() => expect(notified()).toHaveLength(1));
    expect(notified()[0]).toMatchObject({ title: "Same", sound: "message-new-instant", extra: { path: "/p/ab12cd34/chat" } });
  });

  it("names another account in its alerts, links to it and announces its activity", async () => {
    const activity: unknown[] = [];
    const onActivity = (event: Event) => activity.push((event as CustomEvent).detail);
    window.addEventListener("vorpin.accountActivity", onActivity);
    render(tree(workspaces([])));
    const bea = await connectionOf("bea");
    bea.send(note({ title: "Bo", url: "/p/ab12cd34/chat?message=m" }));
    bea.send({ type: "typing", conversation_id: "c" });
    await waitFor(() => expect(notified()).toHaveLength(1));
    window.removeEventListener("vorpin.accountActivity", onActivity);
    expect(notified()[0]).toMatchObject({
      title: "Bo · bea@example.test",
      extra: { path: "/p/ab12cd34/chat?message=m&account=person-bea" },
    });
    expect(activity).toEqual([{ slot: 1 }, { slot: 1 }]);
  });
});

describe("the tab socket's workspace set", () => {
  it("asks for a refresh when a workspace's Spaces change, not when only counts do", async () => {
    const view = render(tree(workspaces(["s1"])));
    const tab = await connectionOf("tab");
    view.rerender(tree(workspaces(["s1"], 5)));
    view.rerender(tree(workspaces(["s1", "s2"], 5)));
    await waitFor(() => expect(tab.frames.filter((f) => f.type === "refresh")).toHaveLength(1));
    view.rerender(tree(workspaces(["s1", "s2"], 7)));
    tab.frames.length = 0;
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(tab.frames).toEqual([]);
  });

  it("asks for a refresh once the socket opens when the Spaces changed after it began connecting", async () => {
    holdReady = true;
    const view = render(tree(workspaces(["s1"])));
    const tab = await connectionOf("tab");
    // The service read the set at "auth"; this change comes before the page knows the socket is open.
    view.rerender(tree(workspaces(["s1", "s2"])));
    tab.send({ type: "ready", online: {} });
    await waitFor(() => expect(tab.frames.filter((f) => f.type === "refresh")).toHaveLength(1));
  });
});

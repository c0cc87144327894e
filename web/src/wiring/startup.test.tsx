import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthState } from "../app/accounts/authState.js";
import { installManualClock } from "../app/api/testSupport.js";
import { ProjectListContext } from "../app/workspaces/context.js";
import { RealtimeProvider } from "../app/realtime/RealtimeProvider.js";

// The tab's sign-in as the provider reads it; no socket opens (its token never comes).
const auth = vi.hoisted(() => ({ state: { status: "loading" } as AuthState }));
vi.mock("../app/accounts/AuthProvider.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../app/accounts/AuthProvider.js")>()),
  useAuth: () => ({ state: auth.state, signOut: () => Promise.resolve(), retry: () => {}, setMe: () => {} }),
}));
vi.mock("../app/accounts/token.js", () => ({ getIdToken: () => new Promise<never>(() => {}) }));

// Which account the realtime cache writer runs for, and when it stops.
const writers = vi.hoisted(() => ({ started: [] as string[], stopped: [] as string[] }));
vi.mock("../chat/cache/realtimeMessageCache.js", async (importOriginal) => {
  const real = await importOriginal<typeof import("../chat/cache/realtimeMessageCache.js")>();
  return {
    ...real,
    realtimeMessageCache: (account: string, person: string) => {
      const engine = real.realtimeMessageCache(account, person, async () => {});
      writers.started.push(`${account}/${person}`);
      return {
        ...engine,
        stop: () => {
          writers.stopped.push(`${account}/${person}`);
          engine.stop();
        },
      };
    },
  };
});

let clock: ReturnType<typeof installManualClock>;

beforeEach(() => {
  writers.started.length = 0;
  writers.stopped.length = 0;
  auth.state = { status: "loading" };
  clock = installManualClock();
  vi.stubGlobal("fetch", () => Promise.reject(new TypeError("offline in this test")));
});
afterEach(() => {
  cleanup();
  clock.restore();
  vi.unstubAllGlobals();
});

function tree() {
  return (
    <ProjectListContext.Provider value={{ projects: [], loaded: true, refresh: () => {} }}>
      <RealtimeProvider />
    </ProjectListContext.Provider>
  );
}

// The first test imports the app's whole module graph, which takes a while on a busy machine.
describe("the chat engines at start-up", { timeout: 30_000 }, () => {
  it("are registered by the app's module and mount under the realtime provider while the tab is signed in", async () => {
    await import("./App.js");
    const view = render(tree());
    expect(writers.started).toEqual([]);

    auth.state = { status: "signedIn", uid: "uid-ann", me: { id: "p_ann", email: "ann@vorpin.test", name: "Ann Lee" } };
    view.rerender(tree());
    // Keyed by the uid, with the person id for telling the account's own messages apart.
    expect(writers.started).toEqual(["uid-ann/p_ann"]);

    auth.state = { status: "signedOut" };
    act(() => view.rerender(tree()));
    expect(writers.stopped).toEqual(["uid-ann/p_ann"]);
    expect(writers.started).toHaveLength(1);
  });
});

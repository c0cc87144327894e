import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createUserWithEmailAndPassword, signOut as sdkSignOut } from "firebase/auth";
import { afterEach, beforeAll, beforeEach, describe, expect, inject, it, vi } from "vitest";
import { control } from "../api/serviceHarness.js";
import { ToastProvider } from "../ui/toast.js";
import { fetchAsAccount } from "../api/direct.js";
import { readAccountSlots, upsertAccountSlot } from "./accountList.js";
import { AccountMenuAccounts } from "./AccountMenuAccounts.js";
import { AuthProvider, useAuth } from "./AuthProvider.js";
import { onAccountSignOut, type SignedOutAccount } from "./cacheHooks.js";
import { slotAuth } from "./instances.js";
import { page } from "./page.js";
import { apiRequest } from "../api/request.js";
import { ApiError } from "../api/errors.js";
import { signOutAllAccounts, SLOTS_FULL_MESSAGE } from "./slots.js";
import { keys, sessionKey, SLOT_COUNT } from "./storage.js";
import { chooseTabSlot } from "./tabSlot.js";

const service = inject("service");

vi.stubEnv("VITE_AUTH_EMULATOR", service.authEmulatorOrigin);
vi.stubEnv("VITE_FIREBASE_API_KEY", service.webApiKey);
vi.stubEnv("VITE_FIREBASE_PROJECT_ID", "demo-vorpin");

async function signInNewUser(slot: number): Promise<string> {
  const email = `slot${slot}-${crypto.randomUUID()}@vorpin.test`;
  const { user } = await createUserWithEmailAndPassword(slotAuth(slot), email, crypto.randomUUID());
  return user.uid;
}

function Status() {
  const { state } = useAuth();
  return <div data-testid="status">{state.status === "signedIn" ? "signedIn " + state.me.email : state.status}</div>;
}

async function signOutEverywhere(): Promise<void> {
  for (let slot = 0; slot < SLOT_COUNT; slot++) await sdkSignOut(slotAuth(slot));
}

beforeAll(() => {
  // Slot choice for this page: the first test file's tab is slot 0.
  sessionStorage.setItem(keys.slot, "0");
});

beforeEach(async () => {
  await control.clear(service);
  await signOutEverywhere();
  localStorage.clear();
  sessionStorage.clear();
  sessionStorage.setItem(keys.slot, "0");
  history.replaceState(null, "", "/");
});

afterEach(async () => {
  cleanup();
  await signOutEverywhere();
});

/** Lists another slot's account as its own tab would, with its person id from the stand-in. */
async function listSlot(slot: number, uid: string): Promise<string> {
  const me = await fetchAsAccount<{ id: string; name: string; email: string }>(slot, "/me");
  if (!me) throw new Error(`no profile for slot ${slot}`);
  upsertAccountSlot({ slot, uid, userId: me.id, name: me.name, email: me.email, avatar: null });
  return me.id;
}

function renderTab(children: React.ReactNode = <Status />) {
  return render(
    <ToastProvider>
      <AuthProvider slot={0}>{children}</AuthProvider>
    </ToastProvider>,
  );
}

async function signedIn(): Promise<void> {
  await waitFor(() => expect(screen.getByTestId("status").textContent).toMatch(/^signedIn /), { timeout: 20_000 });
}

describe("the tab's sign-in state against the emulator", () => {
  it("loads the profile, lists the account and writes the slot's session key", async () => {
    const uid = await signInNewUser(0);
    render(
      <AuthProvider slot={0}>
        <Status />
      </AuthProvider>,
    );
    await waitFor(() => expect(screen.getByTestId("status").textContent).toMatch(/^signedIn slot0-/), { timeout: 20_000 });
    expect(localStorage.getItem(sessionKey(0))).toBe(uid);
    const [entry] = readAccountSlots();
    expect(entry).toMatchObject({ slot: 0, uid });
    expect(entry!.userId).not.toBe("");
    expect(JSON.parse(sessionStorage.getItem(keys.tabAccount)!)).toMatchObject({ uid });
  });
});

describe("account slots against the emulator", () => {
  it("refuses a sixth account once all five slots are signed in", async () => {
    const uids = [];
    for (let slot = 0; slot < SLOT_COUNT; slot++) uids.push(await signInNewUser(slot));
    renderTab(
      <>
        <Status />
        <AccountMenuAccounts />
      </>,
    );
    await signedIn();
    for (let slot = 1; slot < SLOT_COUNT; slot++) await listSlot(slot, uids[slot]!);
    const navigate = vi.spyOn(page, "load").mockImplementation(() => {});
    // The menu mounted before the others were listed; focus refreshes it.
    window.dispatchEvent(new Event("focus"));
    await waitFor(() => expect(screen.getAllByRole("menuitem", { name: /^Switch to / })).toHaveLength(4), { timeout: 20_000 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Add another account" }));
    expect(screen.getByRole("status").textContent).toBe(SLOTS_FULL_MESSAGE);
    expect(sessionStorage.getItem(keys.adding)).toBeNull();
    expect(navigate).not.toHaveBeenCalled();
  });

  it("opens the slot named by ?account= and drops the key from the address", async () => {
    const uid = await signInNewUser(3);
    renderTab();
    const personId = await listSlot(3, uid);
    history.replaceState(null, "", `/p/abc?account=${personId}&scope=x#top`);
    expect(chooseTabSlot()).toBe(3);
    expect(sessionStorage.getItem(keys.slot)).toBe("3");
    expect(location.pathname + location.search + location.hash).toBe("/p/abc?scope=x#top");
    expect(sessionStorage.getItem(keys.expectSwitch)).not.toBeNull();

    // A person id nobody here is signed in as leaves the tab where it was.
    history.replaceState(null, "", "/?account=00000000-0000-4000-8000-000000000000");
    expect(chooseTabSlot()).toBe(3);
    expect(location.search).toBe("");
  });

  it("signs out locally while the service hangs and continues in the next signed-in slot", async () => {
    await signInNewUser(0);
    const otherUid = await signInNewUser(2);
    renderTab(
      <>
        <Status />
        <AccountMenuAccounts />
      </>,
    );
    await signedIn();
    await listSlot(2, otherUid);
    window.dispatchEvent(new Event("focus"));
    await control.fault(service, { method: "POST", path: "/me/sign-out", hang: true });
    const loads: string[] = [];
    vi.spyOn(page, "load").mockImplementation((path) => void loads.push(path));

    const item = await screen.findByRole("menuitem", { name: /^Sign out of slot0-/ }, { timeout: 20_000 });
    fireEvent.click(item);
    await waitFor(() => expect(loads).toEqual(["/"]), { timeout: 20_000 });

    expect(sessionStorage.getItem(keys.slot)).toBe("2");
    expect(localStorage.getItem(keys.lastSlot)).toBe("2");
    expect(slotAuth(0).currentUser).toBeNull();
    expect(localStorage.getItem(sessionKey(0))).toBeNull();
    expect(readAccountSlots().map((entry) => [entry.slot, entry.uid])).toEqual([[2, otherUid]]);
    // The service never answered: the local sign-out did not wait for it.
    const [hung] = await control.requests(service, "/api/v1/me/sign-out");
    expect(hung).toMatchObject({ method: "POST", status: null });
  });
});

describe("signing out everywhere and stale sessions", () => {
  it("signs out every slot, clearing what each account keeps on the device, and starts over on slot 0", async () => {
    const zero = await signInNewUser(0);
    const one = await signInNewUser(1);
    const four = await signInNewUser(4);
    renderTab();
    await signedIn();
    const onePerson = await listSlot(1, one);
    const fourPerson = await listSlot(4, four);
    const loads = vi.spyOn(page, "load").mockImplementation(() => {});
    const runs: { account: SignedOutAccount; signedIn: boolean }[] = [];
    const stop = onAccountSignOut((account) => void runs.push({ account, signedIn: slotAuth(account.slot).currentUser !== null }));
    await signOutAllAccounts().finally(stop);
    // Caches and outbox rows of every account go, not only the tab's: once before the service is
    // told and once more after the sign-in has ended, for what a sync wrote in between.
    expect(runs.map((r) => [r.account.slot, r.account.uid, r.signedIn])).toEqual(
      [[0, zero], [1, one], [4, four]].flatMap(([slot, uid]) => [[slot, uid, true], [slot, uid, false]]),
    );
    const cleared = runs.filter((r) => r.signedIn).map((r) => r.account);
    // The tab's own person id is known once a screen has loaded it, so only the listed slots' ids are fixed here.
    expect(cleared.slice(1).map((a) => a.userId)).toEqual([onePerson, fourPerson]);
    expect([0, 1, 4].map((slot) => slotAuth(slot).currentUser)).toEqual([null, null, null]);
    expect([0, 1, 4].map((slot) => localStorage.getItem(sessionKey(slot)))).toEqual([null, null, null]);
    expect(readAccountSlots()).toEqual([]);
    expect(sessionStorage.getItem(keys.slot)).toBe("0");
    expect(loads).toHaveBeenCalledWith("/");
    expect((await control.requests(service, "/api/v1/me/sign-out")).length).toBe(3);
  });

  it("fails the tab's requests when another account holds its slot and a reload did not help", async () => {
    await signInNewUser(0);
    renderTab();
    await signedIn();
    const reload = vi.spyOn(page, "reload").mockImplementation(() => {});
    localStorage.setItem(sessionKey(0), "someone-else");
    window.dispatchEvent(new StorageEvent("storage", { key: sessionKey(0) }));
    expect(reload).toHaveBeenCalledTimes(1);
    // The reload brought the same mismatch back: requests fail instead of waiting for ever.
    const error = await apiRequest("/me").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).code).toBe("account_changed");
    expect(reload).toHaveBeenCalledTimes(1);
    expect(await control.requests(service, "/api/v1/me")).toHaveLength(1);
  });
});

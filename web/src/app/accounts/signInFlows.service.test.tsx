import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createUserWithEmailAndPassword, signInWithEmailLink, signOut as sdkSignOut } from "firebase/auth";
import { afterEach, beforeEach, describe, expect, inject, it, vi } from "vitest";
import { apiRequest } from "../api/request.js";
import { control } from "../api/serviceHarness.js";
import { ToastProvider } from "../ui/toast.js";
import { readAccountSlots, upsertAccountSlot } from "./accountList.js";
import { AuthProvider, useAuth } from "./AuthProvider.js";
import { markExpectedSwitch } from "./expectSwitch.js";
import { slotAuth } from "./instances.js";
import { page } from "./page.js";
import { FirebaseError } from "firebase/app";
import { DESKTOP_MISMATCH_MESSAGE, sameEmailJoin, signInApproved } from "./providerSignIn.js";
import { pendingCredential } from "./pendingCredential.js";
import { beginAddAccount, finishAddAccount } from "./slots.js";
import { keys, sessionKey, SLOT_COUNT } from "./storage.js";

const service = inject("service");

vi.stubEnv("VITE_AUTH_EMULATOR", service.authEmulatorOrigin);
vi.stubEnv("VITE_FIREBASE_API_KEY", service.webApiKey);
vi.stubEnv("VITE_FIREBASE_PROJECT_ID", "demo-vorpin");

interface Person {
  uid: string;
  email: string;
}

async function newPerson(slot: number): Promise<Person> {
  const email = `flow${slot}-${crypto.randomUUID()}@vorpin.test`;
  const { user } = await createUserWithEmailAndPassword(slotAuth(slot), email, crypto.randomUUID());
  return { uid: user.uid, email };
}

/** A fresh e-mail sign-in link for `email`, as the service would mail it. */
async function signInLink(email: string): Promise<string> {
  const answer = await fetch(
    `${service.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/accounts:sendOobCode?key=${service.webApiKey}`,
    {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: "Bearer owner" },
      body: JSON.stringify({ requestType: "EMAIL_SIGNIN", email, continueUrl: "http://127.0.0.1:5173/signin/finish", returnOobLink: true }),
    },
  );
  const body = (await answer.json()) as { oobLink?: string };
  if (!body.oobLink) throw new Error("no sign-in link: " + JSON.stringify(body));
  return body.oobLink;
}

function Status() {
  const { state } = useAuth();
  return <div data-testid="status">{state.status}</div>;
}

function renderTab() {
  return render(
    <ToastProvider>
      <AuthProvider slot={0}>
        <Status />
      </AuthProvider>
    </ToastProvider>,
  );
}

const status = () => screen.getByTestId("status").textContent;

async function signOutEverywhere(): Promise<void> {
  for (let slot = 0; slot < SLOT_COUNT; slot++) await sdkSignOut(slotAuth(slot));
}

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

describe("the desktop hand-over guard", () => {
  it("refuses a link that signs in someone other than the approved account", async () => {
    const person = await newPerson(4);
    await sdkSignOut(slotAuth(4));
    const refused: unknown = await signInApproved(slotAuth(4), {
      uid: "someone-else",
      email: person.email,
      link: await signInLink(person.email),
    }).catch((error: unknown) => error);
    expect((refused as Error).message).toBe(DESKTOP_MISMATCH_MESSAGE);
    expect(slotAuth(4).currentUser).toBeNull();

    const user = await signInApproved(slotAuth(4), { uid: person.uid, email: person.email, link: await signInLink(person.email) });
    expect(user.uid).toBe(person.uid);
    // The guard is gone again: another sign-in of this instance is not refused.
    const other = await newPerson(4);
    expect(slotAuth(4).currentUser?.uid).toBe(other.uid);
  });
});

describe("joining a provider to the account with the same address", () => {
  // The emulator links same-address providers by itself, so the conflict the
  // real sign-in service raises is made here in the SDK's own shape.
  function accountExists(email: string, claims: string): FirebaseError {
    return new FirebaseError("auth/account-exists-with-different-credential", "Firebase: Error (auth/account-exists-with-different-credential).", {
      appName: slotAuth(2).app.name,
      email,
      _tokenResponse: { providerId: "google.com", oauthIdToken: claims, oauthAccessToken: claims },
    });
  }

  it("signs in to the existing account and links the provider to it", async () => {
    const person = await newPerson(2);
    await sdkSignOut(slotAuth(2));
    const claims = JSON.stringify({ sub: "g-" + crypto.randomUUID(), email: person.email, email_verified: true });
    const user = await sameEmailJoin("google", slotAuth(2), accountExists(person.email, claims));
    expect(user?.uid).toBe(person.uid);
    expect(slotAuth(2).currentUser?.providerData.map((p) => p.providerId).sort()).toEqual(["google.com", "password"]);
    expect(pendingCredential()).toBeNull();
    const [sent] = await control.requests(service, "/api/v1/auth/same-email");
    expect(sent).toMatchObject({ method: "POST", status: 200 });
  });

  it("leaves the error to the page when it carries no address", async () => {
    const error = new FirebaseError("auth/account-exists-with-different-credential", "x", { appName: slotAuth(2).app.name });
    await expect(sameEmailJoin("google", slotAuth(2), error)).resolves.toBeNull();
    expect(await control.requests(service, "/api/v1/auth/same-email")).toEqual([]);
  });
});

describe("finishing an added account", () => {
  it("does not keep an account twice: says so, or moves the tab to it", async () => {
    const person = await newPerson(0);
    upsertAccountSlot({ slot: 0, uid: person.uid, userId: "p", name: "Ada Lovelace", email: person.email, avatar: null });
    // A stale entry: slot 2 claims the same person but holds no one.
    upsertAccountSlot({ slot: 2, uid: person.uid, userId: "p", name: "Ada Lovelace", email: person.email, avatar: null });
    const loads = vi.spyOn(page, "load").mockImplementation(() => {});

    expect(beginAddAccount()).toBe(true);
    expect(sessionStorage.getItem(keys.adding)).toBe("1");
    const { user } = await signInWithEmailLink(slotAuth(1), person.email, await signInLink(person.email));
    expect(user.uid).toBe(person.uid);

    const duplicate = await finishAddAccount(1, user, "/p/abc", "say");
    expect(duplicate).toMatchObject({ slot: 0, uid: person.uid });
    expect(slotAuth(1).currentUser).toBeNull();
    expect(readAccountSlots().map((entry) => entry.slot)).toEqual([0]);
    expect(sessionStorage.getItem(keys.adding)).toBe("1");
    expect(loads).not.toHaveBeenCalled();

    const again = await signInApproved(slotAuth(1), { uid: person.uid, email: person.email, link: await signInLink(person.email) });
    expect(await finishAddAccount(1, again, "/p/abc", "switch")).toBeNull();
    expect(loads).toHaveBeenCalledWith("/p/abc");
    expect(sessionStorage.getItem(keys.slot)).toBe("0");
    expect(sessionStorage.getItem(keys.adding)).toBeNull();
    expect(sessionStorage.getItem("vorpin.flash")).toBe("Ada Lovelace was already signed in here, so this tab is on that account now.");
  });

  it("moves the tab to a newly added account", async () => {
    await newPerson(0);
    const loads = vi.spyOn(page, "load").mockImplementation(() => {});
    expect(beginAddAccount()).toBe(true);
    const added = await newPerson(1);
    expect(await finishAddAccount(1, slotAuth(1).currentUser!, "/next", "say")).toBeNull();
    expect(localStorage.getItem(sessionKey(1))).toBe(added.uid);
    expect([sessionStorage.getItem(keys.slot), localStorage.getItem(keys.lastSlot)]).toEqual(["1", "1"]);
    expect(sessionStorage.getItem(keys.adding)).toBeNull();
    expect(loads).toHaveBeenCalledWith("/next");
  });
});

describe("AuthProvider against the stand-in", () => {
  it("notices that someone else signed in to this tab's slot", async () => {
    sessionStorage.setItem(keys.tabAccount, JSON.stringify({ uid: "before", name: "Old Friend", email: "old@vorpin.test" }));
    await newPerson(0);
    renderTab();
    const dialog = await screen.findByRole("dialog", { name: "You are signed in as someone else now" }, { timeout: 20_000 });
    expect(dialog.textContent).toContain("This tab was using Old Friend (old@vorpin.test), but its sign-in is now ");
    // The record stays until the person chooses.
    expect(JSON.parse(sessionStorage.getItem(keys.tabAccount)!).uid).toBe("before");
  });

  it("takes a change it started itself without asking", async () => {
    sessionStorage.setItem(keys.tabAccount, JSON.stringify({ uid: "before", name: "Old Friend", email: "old@vorpin.test" }));
    markExpectedSwitch();
    const person = await newPerson(0);
    renderTab();
    await waitFor(() => expect(status()).toBe("signedIn"), { timeout: 20_000 });
    expect(screen.queryByRole("dialog", { name: "You are signed in as someone else now" })).toBeNull();
    expect(JSON.parse(sessionStorage.getItem(keys.tabAccount)!).uid).toBe(person.uid);
    expect(sessionStorage.getItem(keys.expectSwitch)).toBeNull();
  });

  it("asks a new person about product news and saves the answer", async () => {
    await newPerson(0);
    renderTab();
    await screen.findByRole("dialog", { name: "Welcome to Vorpin" }, { timeout: 20_000 });
    await control.fault(service, { method: "PATCH", path: "/me", status: 500 });
    fireEvent.click(screen.getByRole("checkbox", { name: "Receive product news and updates" }));
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await screen.findByText("We could not save your choice. Please try again.", undefined, { timeout: 20_000 });

    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Welcome to Vorpin" })).toBeNull(), { timeout: 20_000 });
    const me = await apiRequest<{ product_news: boolean | null; product_news_choice_pending: boolean }>("/me");
    expect([me.product_news, me.product_news_choice_pending]).toEqual([true, false]);
  });

  it("shows the connection error when the profile never comes", async () => {
    await control.fault(service, { method: "GET", path: "/me", hang: true });
    await newPerson(0);
    renderTab();
    await waitFor(() => expect(status()).toBe("error"), { timeout: 40_000 });
  });

  it("clears the slot when the person signs out elsewhere", async () => {
    const person = await newPerson(0);
    renderTab();
    await waitFor(() => expect(status()).toBe("signedIn"), { timeout: 20_000 });
    expect(localStorage.getItem(sessionKey(0))).toBe(person.uid);
    await sdkSignOut(slotAuth(0));
    await waitFor(() => expect(status()).toBe("signedOut"), { timeout: 20_000 });
    expect(localStorage.getItem(sessionKey(0))).toBeNull();
    expect(readAccountSlots()).toEqual([]);
    expect(sessionStorage.getItem(keys.tabAccount)).toBeNull();
  });
});

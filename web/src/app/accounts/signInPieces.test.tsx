import { cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { FirebaseError } from "firebase/app";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../desktop/fakeShell.js";
import { AccountSwitchedDialog } from "./AccountSwitchedDialog.js";
import { authReducer, type AuthState, type Me } from "./authState.js";
import { useAuth } from "./AuthProvider.js";
import { clearAccountCaches, onAccountSignOut } from "./cacheHooks.js";
import { page } from "./page.js";
import { desktopBrowserSignIn } from "./providerSignIn.js";
import { authProviderFor, signInWays } from "./providers.js";
import { beginAddAccount, freeSlot } from "./slots.js";
import { keys } from "./storage.js";
import { tabSlot } from "./tabSlot.js";
import { unreadLabel } from "./useOtherAccounts.js";

afterEach(cleanup);
beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

const me = (id: string, name = "Ada"): Me => ({ id, name, email: `${id}@vorpin.test` });

describe("the sign-in state", () => {
  it("takes a new profile only for the person signed in", () => {
    const signedIn: AuthState = { status: "signedIn", uid: "u1", me: me("p1") };
    expect(authReducer(signedIn, { type: "setMe", me: me("p1", "Ada L") })).toEqual({ ...signedIn, me: me("p1", "Ada L") });
    expect(authReducer(signedIn, { type: "setMe", me: me("p2") })).toBe(signedIn);
    expect(authReducer({ status: "signedOut" }, { type: "setMe", me: me("p1") })).toEqual({ status: "signedOut" });
    expect(authReducer(signedIn, { type: "loading" })).toEqual({ status: "loading" });
  });
});

describe("useAuth", () => {
  it("fails outside AuthProvider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useAuth())).toThrow("useAuth outside AuthProvider");
  });
});

describe("provider settings", () => {
  const params = (provider: ReturnType<typeof authProviderFor>) =>
    (provider as unknown as { customParameters: Record<string, string> }).customParameters;
  const scopes = (provider: ReturnType<typeof authProviderFor>) => (provider as unknown as { scopes: string[] }).scopes;

  it.each([
    { name: "google", choose: true, hint: "a@x.test", params: { login_hint: "a@x.test", prompt: "select_account" } },
    { name: "google", choose: false, hint: undefined, params: {} },
    { name: "github", choose: true, hint: "octo", params: { login: "octo", prompt: "select_account" } },
    { name: "microsoft", choose: false, hint: "m@x.test", params: { login_hint: "m@x.test", prompt: "select_account" } },
    { name: "apple", choose: true, hint: "a@x.test", params: {} },
  ] as const)("$name choose=$choose hint=$hint", ({ name, choose, hint, params: expected }) => {
    const provider = authProviderFor(name, { choose, hint });
    expect(params(provider)).toEqual(expected);
  });

  it("asks Microsoft for the profile and Apple for e-mail and name", () => {
    expect(scopes(authProviderFor("microsoft"))).toEqual(["User.Read"]);
    expect(scopes(authProviderFor("apple"))).toEqual(["email", "name"]);
  });

  it("maps sign-in methods onto the offered ways, once each", () => {
    expect(signInWays(["password", "google.com", "emailLink", "apple.com", "phone", "microsoft.com", "github.com"])).toEqual([
      "email",
      "google",
      "apple",
      "microsoft",
      "github",
    ]);
  });
});

describe("the desktop browser sign-in", () => {
  it("passes the shell's credentials through", async () => {
    const shell = installFakeShell();
    shell.handle("browser_sign_in", () => ({ uid: "u1", email: "a@x.test", link: "https://app.test/signin/finish?oob=1" }));
    await expect(desktopBrowserSignIn("github")).resolves.toEqual({ uid: "u1", email: "a@x.test", link: "https://app.test/signin/finish?oob=1" });
    expect(shell.argsOf("browser_sign_in")).toEqual([{ provider: "github" }]);
  });

  it.each([
    { shellError: "Sign-in cancelled", code: "auth/popup-closed-by-user" },
    { shellError: "A sign-in is already running.", code: undefined },
  ])("turns $shellError into $code", async ({ shellError, code }) => {
    const shell = installFakeShell();
    shell.handle("browser_sign_in", () => {
      throw shellError;
    });
    const error: unknown = await desktopBrowserSignIn("google").catch((e: unknown) => e);
    if (code) {
      expect(error).toBeInstanceOf(FirebaseError);
      expect((error as FirebaseError).code).toBe(code);
    } else {
      expect(error).toBe(shellError);
    }
  });
});

describe("adding accounts", () => {
  const listed = (slots: number[]) =>
    localStorage.setItem(keys.accounts, JSON.stringify(slots.map((slot) => ({ slot, uid: `u${slot}`, userId: `p${slot}`, name: "", email: "" }))));

  it("reserves the first slot used by no listed account and not by this tab", () => {
    expect(tabSlot()).toBe(0);
    listed([1, 3]);
    expect(freeSlot()).toBe(2);
    expect(beginAddAccount()).toBe(true);
    expect(sessionStorage.getItem(keys.adding)).toBe("2");
  });

  it("reserves nothing when every slot is used", () => {
    listed([1, 2, 3, 4]);
    expect(freeSlot()).toBeNull();
    expect(beginAddAccount()).toBe(false);
    expect(sessionStorage.getItem(keys.adding)).toBeNull();
  });

  it("shows counts above 99 as 99+", () => {
    expect([0, 99, 100, 4000].map(unreadLabel)).toEqual(["0", "99", "99+", "99+"]);
  });
});

describe("clean-ups at sign-out", () => {
  it("runs every registered clean-up even when one fails, and none after removal", async () => {
    const seen: string[] = [];
    const removeFirst = onAccountSignOut(() => {
      throw new Error("cache locked");
    });
    const removeSecond = onAccountSignOut(async (account) => void seen.push(account.uid));
    await clearAccountCaches({ slot: 1, uid: "u1", userId: "p1" });
    removeFirst();
    removeSecond();
    await clearAccountCaches({ slot: 1, uid: "u2", userId: null });
    expect(seen).toEqual(["u1"]);
  });
});

describe("AccountSwitchedDialog", () => {
  const previous = { uid: "u-old", name: "Ada Lovelace", email: "ada@vorpin.test" };
  const current = { uid: "u-new", name: "Grace Hopper", email: "grace@vorpin.test" };

  it("says who the tab was and is, and carries on as the current account", () => {
    const onClose = vi.fn();
    render(<AccountSwitchedDialog previous={previous} current={current} slot={0} onClose={onClose} />);
    expect(screen.getByRole("dialog", { name: "You are signed in as someone else now" })).toBeTruthy();
    expect(
      screen.getByText(
        "This tab was using Ada Lovelace (ada@vorpin.test), but its sign-in is now Grace Hopper (grace@vorpin.test). Another Vorpin tab or window changed it.",
      ),
    ).toBeTruthy();
    expect(
      screen.getByText("To use more than one account, add them from your account menu: each tab then shows the account you chose."),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Carry on as Grace" }));
    expect(JSON.parse(sessionStorage.getItem(keys.tabAccount)!)).toEqual(current);
    expect(onClose).toHaveBeenCalled();
  });

  it("opens the previous account's slot when it is still listed", () => {
    const loads = vi.spyOn(page, "load").mockImplementation(() => {});
    localStorage.setItem(keys.accounts, JSON.stringify([{ slot: 3, uid: "u-old", userId: "p", name: "Ada", email: "" }]));
    render(<AccountSwitchedDialog previous={previous} current={current} slot={0} onClose={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Use Ada" }));
    expect(loads).toHaveBeenCalledWith("/");
    expect(sessionStorage.getItem(keys.slot)).toBe("3");
    expect(sessionStorage.getItem(keys.expectSwitch)).not.toBeNull();
  });
});

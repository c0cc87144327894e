import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiBase } from "../api/index.js";
import { ToastProvider } from "../ui/index.js";
import { PROVIDER_FALLBACK } from "./errorText.js";
import { type Fn, accountsModule, authError, entry, fakeAccounts, me } from "./fakeAccounts.js";
import { SignInPage } from "./SignInPage.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));
const link = vi.hoisted(() => ({ signIn: null as unknown as Fn }));
vi.mock("./emailLink.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./emailLink.js")>()),
  signInWithLink: (...args: unknown[]) => link.signIn(...args),
}));

const sdk = vi.hoisted(() => ({ redirectResult: vi.fn(), methods: vi.fn() }));
vi.mock("firebase/auth", async (importOriginal) => ({
  ...(await importOriginal<typeof import("firebase/auth")>()),
  getRedirectResult: () => sdk.redirectResult(),
  fetchSignInMethodsForEmail: (_auth: unknown, email: string) => sdk.methods(email),
}));

interface Posted {
  url: string;
  body: Record<string, unknown>;
}
let posted: Posted[];
let answer: (url: string) => Response;

beforeEach(() => {
  fake.current = fakeAccounts();
  link.signIn = vi.fn(async () => ({ uid: "uid-new" }));
  sdk.methods.mockResolvedValue([]);
  localStorage.clear();
  sessionStorage.clear();
  posted = [];
  answer = () => new Response(JSON.stringify({}), { status: 200, headers: { "Content-Type": "application/json" } });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string | URL, init: RequestInit = {}) => {
      const url = String(input);
      posted.push({ url, body: typeof init.body === "string" ? JSON.parse(init.body) : {} });
      return answer(url);
    }),
  );
});
afterEach(cleanup);

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname + location.search}</p>;
}

function renderAt(path: string) {
  return render(tree(path));
}

function tree(path: string) {
  return (
    <ToastProvider>
      <MemoryRouter initialEntries={["/before", path]} initialIndex={1}>
        <Routes>
          <Route path="/signin" element={<SignInPage />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </ToastProvider>
  );
}

const troubleReports = () => posted.filter((p) => p.url === apiBase + "/auth/trouble").map((p) => p.body);
const text = (content: string) => screen.getByText((_, el) => el?.tagName === "P" && el.textContent === content);

// A loaded machine runs the whole suite at once; waits are for conditions, so give them room.
configure({ asyncUtilTimeout: 10_000 });

describe("SignInPage", { timeout: 30_000 }, () => {
  it("offers every way in to a signed-out visitor", async () => {
    fake.current.others = [entry(2, "Bo Chen", "bo@vorpin.test")];
    renderAt("/signin");
    expect(screen.getByRole("heading", { name: "Come make something." })).toBeTruthy();
    text("One tap and you're in. No password to invent, now or ever.");
    for (const label of ["Google", "Apple", "Microsoft", "GitHub"]) expect(screen.getByRole("button", { name: "Continue with " + label })).toBeTruthy();
    text("or get a sign-in link");
    expect(screen.getByLabelText("Your email")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Email me a link" })).toBeTruthy();
    text("We send one link. Tap it on this phone and you're signed in.");
    text("Free for teams of up to 3. No card needed.");
    expect(screen.getByRole("link", { name: "Terms" }).getAttribute("href")).toBe("/terms");
    expect(screen.getByRole("link", { name: "Privacy" }).getAttribute("href")).toBe("/privacy");
    expect(await screen.findByRole("heading", { name: "Still signed in on this browser" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Continue as Bo Chen" }));
    expect(fake.current.openAccountSlot).toHaveBeenCalledWith(2, "/");
  });

  it.each([
    ["/signin?next=%2Fp%2Fab12%2Ftasks", "/p/ab12/tasks"],
    ["/signin?next=%2F%2Fevil.example", "/"],
    ["/signin?next=https%3A%2F%2Fevil.example%2F", "/"],
  ])("sends the signed-in on from %s to %s at once", async (path, target) => {
    fake.current.state = { status: "signedIn", uid: "uid-0", me };
    renderAt(path);
    expect((await screen.findByTestId("where")).textContent).toBe(target);
  });

  it.each([
    ["a stored account", { status: "signedIn", uid: "uid-0", me } as const, true],
    ["none", { status: "signedOut" } as const, false],
  ])("shows no form while the stored accounts are read, then goes on with %s", async (_, settled, home) => {
    fake.current.state = { status: "loading" };
    const view = renderAt("/signin?next=%2Ftasks");
    expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
    expect(screen.queryByRole("heading")).toBeNull();
    fake.current.state = settled;
    view.rerender(tree("/signin?next=%2Ftasks"));
    if (home) expect((await screen.findByTestId("where")).textContent).toBe("/tasks");
    else expect(await screen.findByRole("button", { name: "Continue with GitHub" })).toBeTruthy();
  });

  it("offers a retry, not the form, when the stored account could not be confirmed", () => {
    fake.current.state = { status: "error" };
    renderAt("/signin");
    expect(screen.getByRole("heading", { name: "We couldn't reach Vorpin" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Continue with GitHub" })).toBeNull();
  });

  it("adds an account to the reserved slot and goes back on Cancel", async () => {
    fake.current.state = { status: "signedIn", uid: "uid-0", me };
    fake.current.reserved = 3;
    renderAt("/signin?add=1&next=%2Ftasks");
    expect(screen.getByRole("heading", { name: "Add another account" })).toBeTruthy();
    text(
      "Sign in with the other account. You stay signed in as Ann too, and you can switch between them from your account menu. Each tab shows the account you chose for it.",
    );
    fake.current.providerSignIn.mockResolvedValue({ uid: "uid-new" });
    fireEvent.click(screen.getByRole("button", { name: "Continue with GitHub" }));
    await waitFor(() => expect(fake.current.finishAddAccount).toHaveBeenCalledWith(3, { uid: "uid-new" }, "/tasks", "say"));
    expect(fake.current.providerSignIn).toHaveBeenCalledWith("github", expect.anything(), { choose: true });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(fake.current.clearReservation).toHaveBeenCalled();
    expect((await screen.findByTestId("where")).textContent).toBe("/before");
  });

  it("tells a duplicate apart and offers the way on", async () => {
    fake.current.reserved = 1;
    fake.current.providerSignIn.mockResolvedValue({ uid: "uid-0" });
    fake.current.finishAddAccount.mockResolvedValue(entry(0, "Ann Lee", "ann@vorpin.test"));
    renderAt("/signin?add=1&next=%2Fchat");
    fireEvent.click(screen.getByRole("button", { name: "Continue with Google" }));
    expect(await screen.findByRole("heading", { name: "Already signed in" })).toBeTruthy();
    text(
      "No duplicate account was added. That signed in as Ann Lee (ann@vorpin.test), who is already signed in here. Try again and choose your other account: on Google's page tap it, or “Use another account”.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Choose another Google account" }));
    await waitFor(() => expect(fake.current.providerSignIn).toHaveBeenCalledTimes(2));
    fireEvent.click(await screen.findByRole("button", { name: "Continue as Ann" }));
    expect(fake.current.openAccountSlot).toHaveBeenCalledWith(0, "/chat");
  });

  it.each([
    ["auth/popup-closed-by-user", "google", null, false],
    ["auth/cancelled-popup-request", "microsoft", null, false],
    ["auth/popup-blocked", "microsoft", "Your browser blocked the sign-in window. Allow pop-ups for vorpin.io and try again.", false],
    ["auth/internal-error", "microsoft", PROVIDER_FALLBACK, true],
    ["auth/internal-error", "apple", PROVIDER_FALLBACK, false],
    ["auth/operation-not-allowed", "github", "GitHub sign-in isn't switched on yet. Use another way for now.", false],
  ] as const)("a failure %s of %s shows %j", async (code, provider, shown, hint) => {
    fake.current.providerSignIn.mockRejectedValue(authError(code));
    renderAt("/signin");
    const label = { google: "Google", apple: "Apple", microsoft: "Microsoft", github: "GitHub" }[provider];
    fireEvent.click(screen.getByRole("button", { name: "Continue with " + label }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Continue with " + label }).hasAttribute("disabled")).toBe(false));
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(shown);
    expect(troubleReports()).toEqual(shown ? [{ code, method: provider, redirect: false, adding: false, browser: "desktop" }] : []);
    expect(screen.queryByText(/Send your IT admin this page/) !== null).toBe(hint);
  });

  it("joins an account-exists sign-in by the same address when the service can", async () => {
    fake.current.reserved = 2;
    fake.current.providerSignIn.mockRejectedValue(authError("auth/account-exists-with-different-credential"));
    fake.current.sameEmailJoin.mockResolvedValue({ uid: "uid-joined" });
    renderAt("/signin?add=1");
    fireEvent.click(screen.getByRole("button", { name: "Continue with Microsoft" }));
    await waitFor(() => expect(fake.current.finishAddAccount).toHaveBeenCalledWith(2, { uid: "uid-joined" }, "/", "say"));
    expect(troubleReports().map((r) => r.code)).toEqual(["vorpin/same-email-joined"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("mails a link, then signs in with the code from it", async () => {
    answer = (url) =>
      url.endsWith("/auth/relay/take")
        ? new Response(JSON.stringify({ link: "http://127.0.0.1/finish?oobCode=x" }), { status: 200 })
        : new Response("{}", { status: 200, headers: { "Content-Type": "application/json" } });
    fake.current.reserved = 4;
    renderAt("/signin?add=1&next=%2Ffiles");
    fireEvent.change(screen.getByLabelText("Your email"), { target: { value: "cy@vorpin.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Email me a link" }));
    expect(await screen.findByRole("heading", { name: "Check your email" })).toBeTruthy();
    text("We sent a link to cy@vorpin.test. Tap it, and if it opens in another app or browser, it shows a 6-digit code. Type it here.");
    const sent = posted.find((p) => p.url === apiBase + "/auth/email-link")!.body;
    expect(new URL(String(sent.continue_url)).searchParams.get("slot")).toBe("4");
    fireEvent.change(screen.getByLabelText("Code from the link"), { target: { value: "123 456" } });
    fireEvent.click(screen.getByRole("button", { name: "Add the account" }));
    await waitFor(() => expect(fake.current.finishAddAccount).toHaveBeenCalledWith(4, { uid: "uid-new" }, "/files", "say"));
    expect(posted.find((p) => p.url === apiBase + "/auth/relay/take")!.body).toEqual({ nonce: sent.relay, code: "123456" });
    expect(link.signIn).toHaveBeenCalledWith(4, "cy@vorpin.test", "http://127.0.0.1/finish?oobCode=x");
  });

  it.each([
    ["the service refuses the code", { code: "wrong_code", message: "That code is not right." }, 400, "That code is not right.", "vorpin/relay-code"],
    ["the link no longer signs in", { link: "http://127.0.0.1/finish?oobCode=used" }, 200, "That sign-in link has expired or was already used. Ask for a new one.", "auth/invalid-action-code"],
  ])("shows why a code did not sign in when %s", async (_, body, status, shown, reported) => {
    answer = (url) => new Response(JSON.stringify(url.endsWith("/auth/relay/take") ? body : {}), { status: url.endsWith("/auth/relay/take") ? status : 200 });
    link.signIn = vi.fn(async () => Promise.reject(authError("auth/invalid-action-code")));
    renderAt("/signin");
    fireEvent.change(screen.getByLabelText("Your email"), { target: { value: "cy@vorpin.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Email me a link" }));
    fireEvent.change(await screen.findByLabelText("Code from the link"), { target: { value: "654321" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect((await screen.findByRole("alert")).textContent).toBe(shown);
    expect(troubleReports().map((r) => r.code)).toEqual([reported]);
    fireEvent.click(screen.getByRole("button", { name: "Use a different email" }));
    expect(screen.getByRole("button", { name: "Email me a link" })).toBeTruthy();
  });

  it("shows what the service refused about the address", async () => {
    answer = () => new Response(JSON.stringify({ code: "auth/invalid-email", message: "bad" }), { status: 400 });
    renderAt("/signin");
    fireEvent.change(screen.getByLabelText("Your email"), { target: { value: "cy@vorpin" } });
    fireEvent.click(screen.getByRole("button", { name: "Email me a link" }));
    expect((await screen.findByRole("alert")).textContent).toBe("That email doesn't look right. Check it and try again.");
    expect(screen.queryByRole("heading", { name: "Check your email" })).toBeNull();
  });

  it("comes back from a redirect sign-in that brought no user", async () => {
    sessionStorage.setItem("vorpin.signInRedirect", "google");
    sdk.redirectResult.mockResolvedValue(null);
    renderAt("/signin");
    expect((await screen.findByRole("alert")).textContent).toBe("That sign-in didn't come back to Vorpin. Try again, or use another way to sign in.");
    expect(sessionStorage.getItem("vorpin.signInRedirect")).toBeNull();
    expect(troubleReports().map((r) => r.code)).toEqual(["vorpin/no-redirect-result"]);
  });

  it("starts a hand-over's provider by itself, once per tab", async () => {
    fake.current.reserved = 1;
    fake.current.providerSignIn.mockReturnValue(new Promise(() => {}));
    const path = "/signin?add=1&native=1&provider=apple&next=" + encodeURIComponent("/signin/desktop?state=ab&callback=x");
    renderAt(path);
    await waitFor(() => expect(fake.current.providerSignIn).toHaveBeenCalledWith("apple", expect.anything(), { choose: true }));
    expect(screen.getByRole("heading", { name: "Signing you in…" })).toBeTruthy();
    text("Continue with Apple in the secure sign-in window.");
    expect(screen.queryByRole("button", { name: "Cancel sign-in" })).toBeNull();
    cleanup();
    renderAt(path);
    await screen.findByRole("heading", { name: "Add another account" });
    expect(fake.current.providerSignIn).toHaveBeenCalledTimes(1);
  });

  it("takes a mobile hand-over back to its approval page without approving it", async () => {
    const challenge = "A".repeat(40) + "_-9";
    fake.current.reserved = 2;
    fake.current.providerSignIn.mockResolvedValue({ uid: "uid-m", refreshToken: "refresh-1" });
    renderAt("/signin?add=1&native=1&next=" + encodeURIComponent("/signin/mobile?challenge=" + challenge));
    fireEvent.click(screen.getByRole("button", { name: "Continue with Google" }));
    await waitFor(() => expect(fake.current.finishAddAccount).toHaveBeenCalled());
    expect(fake.current.finishAddAccount).toHaveBeenCalledWith(2, expect.anything(), "/signin/mobile?challenge=" + challenge, "switch");
    expect(JSON.parse(sessionStorage.getItem("vorpin.nativeReturn")!)).toMatchObject({ target: "/signin/mobile?challenge=" + challenge, uid: "uid-m" });
    // The person confirms on the approval page; nothing is handed to the app from here.
    expect(posted.some((p) => p.url === apiBase + "/auth/mobile/approve")).toBe(false);
  });

  it("goes on to the mobile approval page after a hand-over sign-in whose slot reservation was lost", async () => {
    const challenge = "b".repeat(43);
    const next = "/signin/mobile?challenge=" + challenge;
    fake.current.providerSignIn.mockImplementation(async () => {
      fake.current.state = { status: "signedIn", uid: "uid-m", me };
      return { uid: "uid-m", refreshToken: "refresh-1" };
    });
    const view = renderAt("/signin?add=1&native=1&next=" + encodeURIComponent(next));
    fireEvent.click(screen.getByRole("button", { name: "Continue with Google" }));
    await waitFor(() => expect(fake.current.providerSignIn).toHaveBeenCalled());
    // The fake's state is read on render: show the page the signed-in state.
    view.rerender(tree("/signin?add=1&native=1&next=" + encodeURIComponent(next)));
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe(next));
    expect(posted.some((p) => p.url === apiBase + "/auth/mobile/approve")).toBe(false);
  });

  it("gives up on a redirect that does not come back within twenty seconds", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      sessionStorage.setItem("vorpin.signInRedirect", "apple");
      sdk.redirectResult.mockReturnValue(new Promise(() => {}));
      renderAt("/signin?add=1");
      await act(async () => {
        await vi.advanceTimersByTimeAsync(19_999);
      });
      expect(screen.queryByRole("alert")).toBeNull();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1);
      });
      expect(screen.getByRole("alert").textContent).toBe("That sign-in didn't finish. Try again, or use another way to sign in.");
      // "add" without a reserved slot any more is worth knowing about too.
      expect(troubleReports().map((r) => r.code)).toEqual(["vorpin/add-slot-lost", "vorpin/redirect-timeout"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [
      "the ways the error names",
      { email: "bo@vorpin.test", _tokenResponse: { verifiedProvider: ["google.com", "github.com"] } },
      [],
      ["Continue with Google as bo@vorpin.test", "Continue with GitHub as bo@vorpin.test"],
      "google,github",
    ],
    ["the ways the sign-in service knows", { email: "bo@vorpin.test" }, ["emailLink", "password"], ["Email me a sign-in link"], "email"],
    ["no known way", {}, [], ["Email me a sign-in link", "Continue with Google"], "unknown"],
  ])("offers %s for an address that already has an account", async (_, customData, methods, buttons, reported) => {
    sdk.methods.mockResolvedValue(methods);
    fake.current.providerSignIn.mockRejectedValue(Object.assign(authError("auth/account-exists-with-different-credential"), { customData }));
    renderAt("/signin");
    fireEvent.click(screen.getByRole("button", { name: "Continue with Microsoft" }));
    const email = "email" in customData ? customData.email : null;
    expect(await screen.findByRole("heading", { name: (email ?? "That email") + " already has a Vorpin account" })).toBeTruthy();
    text("It signs in another way. Sign in to it once that way, and Microsoft works for it from then on.");
    const notice = screen.getByRole("heading", { name: /already has a Vorpin account/ }).parentElement!;
    expect([...notice.querySelectorAll("button")].map((b) => b.textContent)).toEqual(buttons);
    expect(screen.queryByText("If the link opens in another app or browser, it shows a 6-digit code to type here.") !== null).toBe(reported === "unknown");
    expect(screen.getByRole("alert").textContent).toBe(
      "That email already has a Vorpin account, which signs in another way. Use the button you signed in with before (often Google), and Microsoft is added to it, so either works from then on.",
    );
    expect(troubleReports().map((r) => r.code)).toEqual(["auth/account-exists ways=" + reported, "auth/account-exists-with-different-credential"]);
    if (buttons[0]!.startsWith("Continue with Google as")) {
      fake.current.providerSignIn.mockReturnValue(new Promise(() => {}));
      fireEvent.click(screen.getByRole("button", { name: buttons[0] }));
      expect(fake.current.providerSignIn).toHaveBeenLastCalledWith("google", expect.anything(), { choose: false, hint: "bo@vorpin.test" });
    }
  });
});

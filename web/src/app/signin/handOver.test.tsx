import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
// First: the accounts stand-in must be ready before any module that it replaces is loaded.
import { accountsModule, fakeAccounts, me } from "./fakeAccounts.js";
import { page } from "../accounts/page.js";
import { apiBase } from "../api/index.js";
import { DesktopSignInApproval } from "./DesktopSignInApproval.js";
import { isValidLoopbackCallback } from "./loopbackCallback.js";
import { MobileSignInApproval } from "./MobileSignInApproval.js";
import { rememberNativeReturn } from "./native.js";

const fake = vi.hoisted(() => ({
  current: null as unknown as ReturnType<typeof fakeAccounts>,
  slotFree: true,
  user: null as { uid: string; refreshToken: string } | null,
}));
vi.mock("../accounts/index.js", async (importOriginal) => ({
  ...(await accountsModule(() => fake.current, importOriginal as never)),
  beginAddAccount: () => fake.slotFree,
  tabAuth: () => ({ currentUser: fake.user, app: { options: { apiKey: "test-key" } } }),
}));

interface Sent {
  url: string;
  method: string;
  body: unknown;
}
let sent: Sent[];
let answer: (url: string) => Response;
let submitted: { action: string; method: string; fields: [string, string][] }[];

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
const PORT_CALLBACK = "http://127.0.0.1:41234/callback";
const STATE = "0123456789abcdef".repeat(4);
const CHALLENGE = "Ab_-".repeat(10) + "xyz";
const credentials = { uid: "uid-ann", email: "ann@vorpin.test", link: "https://demo.firebaseapp.com/__/auth/action?mode=signIn&oobCode=c1&apiKey=k" };

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
  fake.slotFree = true;
  fake.user = { uid: "uid-ann", refreshToken: "refresh-ann" };
  localStorage.clear();
  sessionStorage.clear();
  sent = [];
  submitted = [];
  answer = () => json(credentials);
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string | URL, init: RequestInit = {}) => {
      const url = String(input);
      sent.push({ url, method: init.method ?? "GET", body: typeof init.body === "string" ? JSON.parse(init.body) : undefined });
      return answer(url);
    }),
  );
  vi.spyOn(HTMLFormElement.prototype, "submit").mockImplementation(function (this: HTMLFormElement) {
    const fields = [...this.querySelectorAll("input")].map((input) => [input.name, input.value] as [string, string]);
    submitted.push({ action: this.action, method: this.method, fields });
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllEnvs();
});

configure({ asyncUtilTimeout: 10_000 });

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname + location.search}</p>;
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/signin/desktop" element={<DesktopSignInApproval />} />
        <Route path="/signin/mobile" element={<MobileSignInApproval />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const desktopPath = (callback = PORT_CALLBACK, state = STATE, extra = "") =>
  "/signin/desktop?callback=" + encodeURIComponent(callback) + "&state=" + state + extra;
const desktopPosts = () => sent.filter((s) => s.url === apiBase + "/auth/desktop");
const where = () => screen.getByTestId("where").textContent;

describe("isValidLoopbackCallback", () => {
  it("accepts exactly the shell's return address and state", () => {
    expect(isValidLoopbackCallback(PORT_CALLBACK, STATE)).toEqual({ url: PORT_CALLBACK, state: STATE });
    expect(isValidLoopbackCallback("http://127.0.0.1:1/callback", STATE)).not.toBeNull();
  });

  it.each([
    ["localhost", "http://localhost:4000/callback", STATE],
    ["an upper-case state", PORT_CALLBACK, STATE.toUpperCase()],
    ["a callback with a query", PORT_CALLBACK + "?next=1", STATE],
    ["an empty query", PORT_CALLBACK + "?", STATE],
    ["a fragment", PORT_CALLBACK + "#x", STATE],
    ["no port", "http://127.0.0.1/callback", STATE],
    ["the default port written out", "http://127.0.0.1:80/callback", STATE],
    ["a port out of range", "http://127.0.0.1:65536/callback", STATE],
    ["a port with a leading zero", "http://127.0.0.1:04000/callback", STATE],
    ["another path", "http://127.0.0.1:4000/callback/x", STATE],
    ["a path prefix", "http://127.0.0.1:4000/call", STATE],
    ["https", "https://127.0.0.1:4000/callback", STATE],
    ["a user", "http://me@127.0.0.1:4000/callback", STATE],
    ["a shortened loopback address", "http://127.1:4000/callback", STATE],
    ["another loopback address", "http://127.0.0.2:4000/callback", STATE],
    ["a state of 63 digits", PORT_CALLBACK, STATE.slice(1)],
    ["a state of 65 digits", PORT_CALLBACK, STATE + "0"],
    ["no state", PORT_CALLBACK, null],
    ["no callback", null, STATE],
  ])("refuses %s", (_, callback, state) => {
    expect(isValidLoopbackCallback(callback, state)).toBeNull();
  });
});

describe("DesktopSignInApproval", { timeout: 30_000 }, () => {
  it.each([
    ["a localhost callback", desktopPath("http://localhost:4000/callback")],
    ["an upper-case state", desktopPath(PORT_CALLBACK, STATE.toUpperCase())],
    ["a callback with a query", desktopPath(PORT_CALLBACK + "?a=b")],
    ["a callback without a port", desktopPath("http://127.0.0.1/callback")],
    ["a callback on another path", desktopPath("http://127.0.0.1:4000/other")],
    ["no callback or state at all", "/signin/desktop?x=1"],
  ])("says %s is invalid and starts nothing", async (_, path) => {
    fake.current.state = { status: "signedOut" };
    renderAt(path + "&provider=github");
    expect(screen.getByRole("alert").textContent).toBe("This desktop sign-in request is invalid. Start again in the Vorpin desktop app.");
    expect(screen.queryByTestId("where")).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
    expect(sent).toEqual([]);
  });

  it("sends a request that names a provider to that provider's sign-in in a free slot, coming back without the provider", async () => {
    renderAt(desktopPath(PORT_CALLBACK, STATE, "&provider=github"));
    await waitFor(() => expect(screen.queryByTestId("where")).not.toBeNull());
    const target = "/signin/desktop?callback=" + encodeURIComponent(PORT_CALLBACK) + "&state=" + STATE;
    expect(where()).toBe("/signin?add=1&native=1&provider=github&next=" + encodeURIComponent(target));
  });

  it("says so when every browser slot is taken", async () => {
    fake.slotFree = false;
    renderAt(desktopPath(PORT_CALLBACK, STATE, "&provider=google"));
    expect((await screen.findByRole("alert")).textContent).toBe("Your browser account list is full. Remove an unused browser sign-in and try again.");
    expect(screen.queryByTestId("where")).toBeNull();
  });

  it("sends the signed-out through sign-in and back", async () => {
    fake.current.state = { status: "signedOut" };
    renderAt(desktopPath());
    await waitFor(() => expect(screen.queryByTestId("where")).not.toBeNull());
    expect(where()).toBe("/signin?next=" + encodeURIComponent(desktopPath()));
  });

  it("posts the service's answer and the state to the shell once the person confirms", async () => {
    answer = () => json({ ...credentials, state: "not-this-one", extra: "kept" });
    renderAt(desktopPath());
    expect(screen.getByRole("heading", { name: "Sign in to Vorpin desktop" })).toBeTruthy();
    screen.getByText("Continue as Ann Lee (ann@vorpin.test) in the desktop app on this computer.");
    screen.getByText("Only continue if you just asked to sign in from Vorpin desktop. Close this tab to cancel.");
    expect(document.head.querySelector<HTMLMetaElement>('meta[name="referrer"]')?.content).toBe("origin");
    rememberNativeReturn(desktopPath(), "uid-ann");

    fireEvent.click(screen.getByRole("button", { name: "Sign in to desktop" }));
    await waitFor(() => expect(submitted).toHaveLength(1));
    expect(desktopPosts()).toEqual([{ url: apiBase + "/auth/desktop", method: "POST", body: undefined }]);
    expect(submitted[0]).toEqual({
      action: PORT_CALLBACK,
      method: "post",
      fields: [["uid", credentials.uid], ["email", credentials.email], ["link", credentials.link], ["extra", "kept"], ["state", STATE]],
    });
    expect(document.querySelector("form")).toBeNull();
    expect(sessionStorage.getItem("vorpin.nativeReturn")).toBeNull();
    screen.getByRole("heading", { name: "Signing you in…" });
  });

  it.each([
    ["the service's refusal", () => json({ code: "no_email", message: "That account has no email address." }, 409), "That account has no email address."],
    ["an answer without a link", () => json({ uid: "uid-ann", email: "ann@vorpin.test" }), "Could not return to Vorpin. Go back to the desktop app and try again."],
  ])("posts nothing to the shell after %s and lets the person try again", async (_, failing, message) => {
    answer = failing;
    renderAt(desktopPath());
    fireEvent.click(screen.getByRole("button", { name: "Sign in to desktop" }));
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    expect(submitted).toEqual([]);
    answer = () => json(credentials);
    fireEvent.click(screen.getByRole("button", { name: "Sign in to desktop" }));
    await waitFor(() => expect(submitted).toHaveLength(1));
  });

  it("never approves by itself, even straight after a sign-in made for it", async () => {
    rememberNativeReturn(desktopPath(), "uid-ann");
    renderAt(desktopPath());
    const button = screen.getByRole("button", { name: "Sign in to desktop" });
    // The fresh hand-over only brings the button forward.
    expect(document.activeElement).toBe(button);
    await new Promise((r) => setTimeout(r, 50));
    expect(desktopPosts()).toEqual([]);
    expect(submitted).toEqual([]);
  });

  it.each([
    ["older than two minutes", (now: number) => rememberNativeReturn(desktopPath(), "uid-ann", now - 120_001)],
    ["from the future", (now: number) => rememberNativeReturn(desktopPath(), "uid-ann", now + 5_000)],
    ["for another uid", (now: number) => rememberNativeReturn(desktopPath(), "uid-bo", now)],
    ["for another request", (now: number) => rememberNativeReturn(desktopPath(PORT_CALLBACK, "f".repeat(64)), "uid-ann", now)],
    ["malformed", () => sessionStorage.setItem("vorpin.nativeReturn", "{not json")],
  ])("does not treat a hand-over record %s as this page's", (_, write) => {
    write(Date.now());
    renderAt(desktopPath());
    expect(document.activeElement).not.toBe(screen.getByRole("button", { name: "Sign in to desktop" }));
  });

  it("brings the button forward for a record at the edge of two minutes", () => {
    rememberNativeReturn(desktopPath(), "uid-ann", Date.now() - 119_000);
    renderAt(desktopPath());
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Sign in to desktop" }));
  });
});

describe("MobileSignInApproval", { timeout: 30_000 }, () => {
  const mobilePath = (challenge = CHALLENGE, extra = "") => "/signin/mobile?challenge=" + challenge + extra;
  const approvals = () => sent.filter((s) => s.url === apiBase + "/auth/mobile/approve");

  it.each([
    ["42 characters", CHALLENGE.slice(1)],
    ["44 characters", CHALLENGE + "a"],
    ["a character outside the alphabet", CHALLENGE.slice(1) + "."],
    ["nothing", ""],
  ])("asks to start from the app for a challenge of %s", (_, challenge) => {
    renderAt(mobilePath(challenge, "&provider=apple"));
    expect(screen.getByRole("alert").textContent).toBe("Start sign-in from the Vorpin app.");
    expect(screen.queryByTestId("where")).toBeNull();
  });

  it("sends a provider request to that provider in a free slot, or says the list is full", async () => {
    renderAt(mobilePath(CHALLENGE, "&provider=apple"));
    await waitFor(() => expect(screen.queryByTestId("where")).not.toBeNull());
    expect(where()).toBe("/signin?add=1&native=1&provider=apple&next=" + encodeURIComponent(mobilePath()));
    cleanup();
    fake.slotFree = false;
    renderAt(mobilePath(CHALLENGE, "&provider=apple"));
    expect((await screen.findByRole("alert")).textContent).toBe("Your browser account list is full. Remove an unused browser sign-in and try again.");
  });

  it("shows the loading and signed-out states", () => {
    fake.current.state = { status: "loading" };
    renderAt(mobilePath());
    screen.getByText("Checking your sign-in…");
    cleanup();
    fake.current.state = { status: "signedOut" };
    renderAt(mobilePath());
    expect(screen.getByRole("link", { name: "Sign in to continue" }).getAttribute("href")).toBe("/signin?next=" + encodeURIComponent(mobilePath()));
  });

  it("hands the session to the app once the person confirms, and goes back to it", async () => {
    vi.stubEnv("VITE_MOBILE_SCHEME", "vorpin");
    const load = vi.spyOn(page, "load").mockImplementation(() => {});
    answer = () => new Response(null, { status: 204 });
    rememberNativeReturn(mobilePath(), "uid-ann");
    renderAt(mobilePath());
    screen.getByText("Continue as Ann Lee (ann@vorpin.test) on this device.");
    screen.getByText("Only continue if you just started signing in from Vorpin.");
    expect(document.head.querySelector<HTMLMetaElement>('meta[name="referrer"]')?.content).toBe("no-referrer");
    const button = screen.getByRole("button", { name: "Continue in Vorpin" });
    expect(document.activeElement).toBe(button);
    expect(approvals()).toEqual([]);

    fireEvent.click(button);
    await screen.findByText("Sign-in approved. Return to the Vorpin app.");
    expect(approvals().map((a) => a.body)).toEqual([{ challenge: CHALLENGE, refresh_token: "refresh-ann", api_key: "test-key" }]);
    const back = "vorpin://complete?state=" + CHALLENGE;
    expect(load).toHaveBeenCalledWith(back);
    expect(screen.getByRole("link", { name: "Open Vorpin" }).getAttribute("href")).toBe(back);
    expect(sessionStorage.getItem("vorpin.nativeReturn")).toBeNull();
  });

  it.each([
    ["the sign-in changed under the page", () => (fake.user = { uid: "uid-bo", refreshToken: "r" }), "Your sign-in changed. Start again in Vorpin."],
    ["nobody is signed in any more", () => (fake.user = null), "Your sign-in changed. Start again in Vorpin."],
    [
      "the service refuses",
      () => (answer = () => json({ code: "forbidden", message: "That sign-in could not be confirmed. Start again in Vorpin." }, 403)),
      "That sign-in could not be confirmed. Start again in Vorpin.",
    ],
  ])("shows why when %s", async (_, arrange, message) => {
    arrange();
    renderAt(mobilePath());
    fireEvent.click(screen.getByRole("button", { name: "Continue in Vorpin" }));
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    expect(screen.queryByText("Sign-in approved. Return to the Vorpin app.")).toBeNull();
  });

  it("leads to another account only with a slot to put it in", async () => {
    fake.slotFree = false;
    renderAt(mobilePath());
    fireEvent.click(screen.getByRole("link", { name: "Use a different account" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Your browser account list is full. Remove an unused browser sign-in and try again.");
    cleanup();
    fake.slotFree = true;
    renderAt(mobilePath());
    fireEvent.click(screen.getByRole("link", { name: "Use a different account" }));
    expect(where()).toBe("/signin?add=1&native=1&next=" + encodeURIComponent(mobilePath()));
  });
});

import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiBase } from "../api/index.js";
import { type Fn, accountsModule, authError, fakeAccounts, me } from "./fakeAccounts.js";
import { SignInFinishPage } from "./SignInFinishPage.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));
const link = vi.hoisted(() => ({ signIn: null as unknown as Fn }));
vi.mock("./emailLink.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./emailLink.js")>()),
  // The sign-in SDK's own check needs no instance, but its instance needs an emulator.
  isEmailSignInLink: (_slot: number, address: string) => new URL(address).searchParams.get("mode") === "signIn",
  signInWithLink: (...args: unknown[]) => link.signIn(...args),
}));

const RELAY = "0123456789abcdef0123456789abcdef";
let posted: { url: string; body: unknown }[];

beforeEach(() => {
  fake.current = fakeAccounts();
  link.signIn = vi.fn(async () => ({ uid: "uid-new" }));
  localStorage.clear();
  sessionStorage.clear();
  posted = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string | URL, init: RequestInit = {}) => {
      posted.push({ url: String(input), body: JSON.parse(String(init.body ?? "null")) });
      return new Response(JSON.stringify({ code: "123456" }), { status: 200, headers: { "Content-Type": "application/json" } });
    }),
  );
});
afterEach(() => {
  cleanup();
  history.replaceState(null, "", "/");
});

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname + location.search}</p>;
}

/** Opens the finish page as the mail's link would: the page reads its own full address. */
function openLink(query: string) {
  const path = "/signin/finish?" + query;
  history.replaceState(null, "", path);
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/signin/finish" element={<SignInFinishPage />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const signInQuery = (extra: string) => "apiKey=k&oobCode=c1&mode=signIn&" + extra;

// A loaded machine runs the whole suite at once; waits are for conditions, so give them room.
configure({ asyncUtilTimeout: 10_000 });

describe("SignInFinishPage", { timeout: 30_000 }, () => {
  it("hands a link from another browser over as a code, only when asked", async () => {
    openLink(signInQuery("next=%2Ftasks&relay=" + RELAY));
    expect(screen.getByRole("heading", { name: "Sign in where you asked for the link" })).toBeTruthy();
    // Mail scanners open links too: nothing leaves the page before the press.
    expect(posted).toEqual([]);
    expect(link.signIn).not.toHaveBeenCalled();

    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", Object.assign(Object.create(navigator), { clipboard: { writeText } }));
    fireEvent.click(screen.getByRole("button", { name: "Show the code" }));
    expect(await screen.findByRole("heading", { name: "Type this code where you asked for the link" })).toBeTruthy();
    expect(screen.getByText("Go back to Vorpin, where you asked to sign in, and type this code there. It works for 30 minutes.")).toBeTruthy();
    expect(posted).toEqual([{ url: apiBase + "/auth/relay/hand", body: { nonce: RELAY, link: location.href } }]);
    expect(screen.getByText("Tap or click to copy")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Copy code 1 2 3 4 5 6" }));
    expect(await screen.findByText("Copied")).toBeTruthy();
    expect(writeText).toHaveBeenCalledWith("123456");

    localStorage.setItem("vorpin.emailForSignIn", "ann@vorpin.test");
    fireEvent.click(screen.getByRole("button", { name: "Sign in on this device instead" }));
    await waitFor(() => expect(link.signIn).toHaveBeenCalledWith(0, "ann@vorpin.test", location.href));
    expect((await screen.findByTestId("where")).textContent).toBe("/tasks");
  });

  it("signs in directly where the link was asked for", async () => {
    localStorage.setItem("vorpin.relays", JSON.stringify([RELAY]));
    localStorage.setItem("vorpin.emailForSignIn", "ann@vorpin.test");
    openLink(signInQuery("next=%2Fchat&relay=" + RELAY));
    expect((await screen.findByTestId("where")).textContent).toBe("/chat");
    expect(link.signIn).toHaveBeenCalledWith(0, "ann@vorpin.test", location.href);
    expect(posted).toEqual([]);
  });

  it("adds the account when the link names another slot", async () => {
    localStorage.setItem("vorpin.relays", JSON.stringify([RELAY]));
    localStorage.setItem("vorpin.emailForSignIn", "cy@vorpin.test");
    fake.current.state = { status: "signedIn", uid: "uid-0", me };
    openLink(signInQuery("next=%2Ffiles&slot=3&relay=" + RELAY));
    await waitFor(() => expect(fake.current.finishAddAccount).toHaveBeenCalledWith(3, { uid: "uid-new" }, "/files", "switch"));
    expect(link.signIn).toHaveBeenCalledWith(3, "cy@vorpin.test", location.href);
  });

  it("asks for the address when this browser does not know it, and keeps asking when it does not match", async () => {
    localStorage.setItem("vorpin.relays", JSON.stringify([RELAY]));
    link.signIn = vi.fn(async () => Promise.reject(authError("auth/invalid-email")));
    openLink(signInQuery("relay=" + RELAY));
    expect(await screen.findByRole("heading", { name: "Confirm the email you asked the link for." })).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Your email"), { target: { value: "bo@vorpin.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign me in" }));
    expect((await screen.findByRole("alert")).textContent).toBe("That email doesn't match the link. Check it and try again.");
    expect(screen.getByLabelText("Your email")).toBeTruthy();

    link.signIn = vi.fn(async () => Promise.reject(authError("auth/invalid-action-code")));
    fireEvent.click(screen.getByRole("button", { name: "Sign me in" }));
    expect(await screen.findByText("That link has expired or was already used. Ask for a new one.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Back to sign in" }));
    expect((await screen.findByTestId("where")).textContent).toBe("/signin");
  });

  it.each([
    ["no sign-in link, signed out", "next=%2Ftasks", { status: "signedOut" }, "/signin"],
    ["no sign-in link, signed in", "next=%2Ftasks", { status: "signedIn", uid: "uid-0", me }, "/tasks"],
    ["a link while signed in on this slot", signInQuery("next=%2F%2Fevil.example&relay=" + RELAY), { status: "signedIn", uid: "uid-0", me }, "/"],
  ] as const)("moves on with %s", async (_, query, state, target) => {
    localStorage.setItem("vorpin.relays", JSON.stringify([RELAY]));
    fake.current.state = state;
    openLink(query);
    expect((await screen.findByTestId("where")).textContent).toBe(target);
    expect(link.signIn).not.toHaveBeenCalled();
  });

  it("leaves the code mode when the code could not be made", async () => {
    vi.stubGlobal("fetch", async () => new Response(JSON.stringify({ code: "gone" }), { status: 410 }));
    openLink(signInQuery("relay=" + RELAY));
    fireEvent.click(screen.getByRole("button", { name: "Show the code" }));
    expect(await screen.findByRole("heading", { name: "Confirm the email you asked the link for." })).toBeTruthy();
  });
});

import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell } from "../desktop/fakeShell.js";
import { ToastProvider } from "../ui/index.js";
import { accountsModule, authError, fakeAccounts } from "./fakeAccounts.js";
import { SignInPage } from "./SignInPage.js";

vi.mock("../bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/ipc.js")>()),
  isShell: () => true,
}));
const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

const SIGN_IN_URL = "https://vorpin.example/signin/desktop?callback=http%3A%2F%2F127.0.0.1%3A4711%2Fcallback&state=" + "a".repeat(64);

let shell: FakeShell;
let posted: Record<string, unknown>[];
let endSignIn: (error: unknown) => void;

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.providerSignIn.mockImplementation(() => new Promise((_, reject) => (endSignIn = reject)));
  sessionStorage.clear();
  shell = installFakeShell();
  posted = [];
  shell.http = (_url, init) => {
    posted.push(JSON.parse(String(init.body ?? "{}")));
    return new Response("{}", { status: 200, headers: { "Content-Type": "application/json" } });
  };
});
afterEach(cleanup);

function renderPage() {
  render(
    <ToastProvider>
      <MemoryRouter initialEntries={["/signin"]}>
        <Routes>
          <Route path="/signin" element={<SignInPage />} />
        </Routes>
      </MemoryRouter>
    </ToastProvider>,
  );
}

const text = (content: string) => screen.getByText((_, el) => el?.tagName === "P" && el.textContent === content);

// A loaded machine runs the whole suite at once; waits are for conditions, so give them room.
configure({ asyncUtilTimeout: 10_000 });

describe("SignInPage inside the shell", { timeout: 30_000 }, () => {
  it("follows the browser sign-in with reopen, copy and cancel, and ends silently when cancelled", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", Object.assign(Object.create(navigator), { clipboard: { writeText } }));
    renderPage();
    await waitFor(() => expect(shell.argsOf("plugin:event|listen")).toEqual([{ event: "desktop-sign-in-url" }, { event: "desktop-sign-in-browser-error" }]));
    fireEvent.click(screen.getByRole("button", { name: "Continue with Microsoft" }));
    expect(await screen.findByRole("heading", { name: "Signing you in…" })).toBeTruthy();
    text("Continue with Microsoft in the secure sign-in window.");
    expect(screen.queryByRole("button", { name: "Continue with Google" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Reopen sign-in window" })).toBeNull();

    act(() => shell.emit("desktop-sign-in-url", SIGN_IN_URL));
    expect((screen.getByLabelText("Desktop sign-in address") as HTMLInputElement).value).toBe(SIGN_IN_URL);
    expect(screen.getByText("Browser did not open?")).toBeTruthy();
    text("Open this address in your browser on this computer. Keep Vorpin open while you sign in.");

    shell.handle("open_external", () => {
      throw "no browser";
    });
    fireEvent.click(screen.getByRole("button", { name: "Reopen sign-in window" }));
    await waitFor(() => text("Copy the sign-in link and paste it into your browser on this computer."));
    expect(shell.argsOf("open_external")).toEqual([{ url: SIGN_IN_URL }]);

    fireEvent.click(screen.getByRole("button", { name: "Copy sign-in link" }));
    expect(await screen.findByText("Sign-in link copied. Paste it into your browser on this computer.")).toBeTruthy();
    expect(writeText).toHaveBeenCalledWith(SIGN_IN_URL);

    act(() => shell.emit("desktop-sign-in-browser-error", null));
    text("Your browser could not open automatically. Copy the sign-in link and paste it into your browser on this computer.");

    fireEvent.click(screen.getByRole("button", { name: "Cancel sign-in" }));
    await waitFor(() => expect(shell.names()).toContain("cancel_browser_sign_in"));
    // The shell then ends the sign-in with its cancel answer, which arrives as the silent code.
    act(() => endSignIn(authError("auth/popup-closed-by-user")));
    expect(await screen.findByRole("button", { name: "Continue with Google" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says when copying the link did not work", async () => {
    vi.stubGlobal("navigator", Object.assign(Object.create(navigator), { clipboard: { writeText: async () => Promise.reject(new Error("denied")) } }));
    renderPage();
    fireEvent.click(screen.getByRole("button", { name: "Continue with Google" }));
    await screen.findByRole("heading", { name: "Signing you in…" });
    await waitFor(() => expect(shell.argsOf("plugin:event|listen")).toHaveLength(2));
    act(() => shell.emit("desktop-sign-in-url", SIGN_IN_URL));
    fireEvent.click(screen.getByRole("button", { name: "Copy sign-in link" }));
    expect(await screen.findByText("Could not copy the link. Select the address below and copy it.")).toBeTruthy();
  });

  it("shows only the e-mail step while a link is on its way", async () => {
    shell.http = () => new Promise(() => {});
    renderPage();
    fireEvent.change(screen.getByLabelText("Your email"), { target: { value: "ann@vorpin.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Email me a link" }));
    expect(await screen.findByRole("heading", { name: "Signing you in…" })).toBeTruthy();
    text("Sending your sign-in link…");
    // The shell's browser sign-in is not what runs, so there is nothing of it to cancel.
    expect(screen.queryByRole("button", { name: "Cancel sign-in" })).toBeNull();
    expect(screen.queryByLabelText("Your email")).toBeNull();
  });

  it("speaks of a desktop, not a phone, and sends links that lead to the web app, since the shell's own pages cannot be opened from a mail", async () => {
    renderPage();
    text("One click and you're in. No password to invent, now or ever.");
    text("We send one link. If the link opens in another app or browser, it shows a 6-digit code to type here.");
    fireEvent.change(screen.getByLabelText("Your email"), { target: { value: "ann@vorpin.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Email me a link" }));
    await waitFor(() => expect(posted.length).toBe(1));
    await waitFor(() => text("We sent a link to ann@vorpin.test. Open it, and if it opens in another app or browser, it shows a 6-digit code. Type it here."));
    const address = new URL(String(posted[0]!.continue_url));
    expect(address.origin).toBe(new URL(import.meta.env.VITE_WEB_APP_ORIGIN).origin);
    expect(address.origin).not.toBe(location.origin);
    expect(address.pathname).toBe("/signin/finish");
  });
});

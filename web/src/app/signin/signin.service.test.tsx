// @vitest-environment-options {"url": "http://127.0.0.1:5173/"}
// The sign-in links end to end: the stand-in mints them with the sign-in
// emulator and keeps the mail in its outbox; the real sign-in SDK signs in.
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { signOut } from "firebase/auth";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, inject, it, vi } from "vitest";
import { AuthProvider, slotAuth, useAuth } from "../accounts/index.js";
import { setClock, systemClock } from "../api/index.js";
import { control, type ServiceContext } from "../api/serviceHarness.js";
import { ToastProvider } from "../ui/index.js";
import { TAKE_TIMEOUT_MS } from "./relayCode.js";
import { SignInFinishPage } from "./SignInFinishPage.js";
import { SignInPage } from "./SignInPage.js";

const service = inject("service");
vi.stubEnv("VITE_AUTH_EMULATOR", service.authEmulatorOrigin);
vi.stubEnv("VITE_FIREBASE_API_KEY", service.webApiKey);
vi.stubEnv("VITE_FIREBASE_PROJECT_ID", "demo-vorpin");

configure({ asyncUtilTimeout: 20_000 });

async function controlCall<T>(context: ServiceContext, path: string): Promise<T> {
  const answer = await fetch(context.controlOrigin + path, { signal: AbortSignal.timeout(20_000) });
  if (!answer.ok) throw new Error(`GET ${path}: ${answer.status}`);
  return (await answer.json()) as T;
}

/** The mailed link, and the finish page address it leads to. */
async function mailedLink(email: string): Promise<{ mailed: string; finish: string }> {
  let mailed = "";
  await waitFor(async () => {
    const { mail } = await controlCall<{ mail: { link: string }[] }>(service, "/mail?to=" + encodeURIComponent(email));
    expect(mail.length).toBeGreaterThan(0);
    mailed = mail.at(-1)!.link;
  });
  // The emulator's link page sends the browser on to the continue address with the code.
  const hop = await fetch(mailed, { redirect: "manual", signal: AbortSignal.timeout(20_000) });
  const location = hop.headers.get("Location");
  return { mailed, finish: location ? new URL(location, mailed).href : mailed };
}

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname + location.search}</p>;
}

function Status({ id }: { id: string }) {
  const { state } = useAuth();
  return <p data-testid={id}>{state.status === "signedIn" ? "signedIn " + state.me.email : state.status}</p>;
}

function renderTab(path: string, id = "tab") {
  return render(
    <ToastProvider>
      <AuthProvider slot={0}>
        <Status id={id + "-status"} />
        <MemoryRouter initialEntries={[path]}>
          <Routes>
            <Route path="/signin" element={<SignInPage />} />
            <Route path="/signin/finish" element={<SignInFinishPage />} />
            <Route path="*" element={<Where />} />
          </Routes>
        </MemoryRouter>
      </AuthProvider>
    </ToastProvider>,
  );
}

async function askForLink(email: string): Promise<void> {
  fireEvent.change(await screen.findByLabelText("Your email"), { target: { value: email } });
  fireEvent.click(screen.getByRole("button", { name: "Email me a link" }));
  expect(await screen.findByRole("heading", { name: "Check your email" })).toBeTruthy();
}

const newAddress = () => `link-${crypto.randomUUID()}@vorpin.test`;

beforeEach(async () => {
  await control.clear(service);
  await signOut(slotAuth(0));
  localStorage.clear();
  sessionStorage.clear();
  sessionStorage.setItem("vorpin.slot", "0");
  history.replaceState(null, "", "/");
});

afterEach(async () => {
  cleanup();
  await signOut(slotAuth(0));
});

describe("sign-in links against the stand-in", { timeout: 90_000 }, () => {
  it("signs in from the mailed link in the browser that asked for it", async () => {
    const email = newAddress();
    renderTab("/signin?next=%2Ftasks");
    await askForLink(email);
    const { finish } = await mailedLink(email);
    const address = new URL(finish);
    expect(address.origin + address.pathname).toBe("http://127.0.0.1:5173/signin/finish");
    expect(address.searchParams.get("next")).toBe("/tasks");
    cleanup();

    history.replaceState(null, "", address.pathname + address.search);
    renderTab(address.pathname + address.search);
    await waitFor(() => expect(screen.getByTestId("tab-status").textContent).toBe("signedIn " + email));
    expect((await screen.findByTestId("where")).textContent).toBe("/tasks");
    expect(localStorage.getItem("vorpin.emailForSignIn")).toBeNull();
  });

  it("shows a code where the link was opened elsewhere, and the code signs in where it was asked for", async () => {
    const email = newAddress();
    renderTab("/signin?next=%2Fchat", "asking");
    await askForLink(email);
    const { finish } = await mailedLink(email);

    // Another browser: it knows neither the relay nor the address.
    const asked = { relays: localStorage.getItem("vorpin.relays"), email: localStorage.getItem("vorpin.emailForSignIn") };
    localStorage.clear();
    const address = new URL(finish);
    history.replaceState(null, "", address.pathname + address.search);
    const elsewhere = renderTab(address.pathname + address.search, "elsewhere");
    fireEvent.click(await screen.findByRole("button", { name: "Show the code" }));
    const codeButton = await screen.findByRole("button", { name: /^Copy code \d \d \d \d \d \d$/ });
    const code = codeButton.textContent!.replace(/\s/g, "");
    expect(screen.getByTestId("elsewhere-status").textContent).toBe("signedOut");
    elsewhere.unmount();
    localStorage.setItem("vorpin.relays", asked.relays!);
    localStorage.setItem("vorpin.emailForSignIn", asked.email!);

    fireEvent.change(screen.getByLabelText("Code from the link"), { target: { value: code } });
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await waitFor(() => expect(screen.getByTestId("asking-status").textContent).toBe("signedIn " + email));
    expect((await screen.findByTestId("where")).textContent).toBe("/chat");
  });

  it("gives up on a code whose answer never comes, with its sentence", async () => {
    const timers: { run: () => void; ms: number }[] = [];
    // Only the code check's own time-out is held here; everything else keeps real time.
    const restore = setClock({
      ...systemClock,
      setTimeout: (run, ms) => (ms === TAKE_TIMEOUT_MS ? timers.push({ run, ms }) : systemClock.setTimeout(run, ms)),
    });
    try {
      const email = newAddress();
      renderTab("/signin");
      await askForLink(email);
      await control.fault(service, { path: "/auth/relay/take", hang: true });
      fireEvent.change(screen.getByLabelText("Code from the link"), { target: { value: "123456" } });
      fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
      await waitFor(async () => expect(await control.requests(service, "/auth/relay/take")).toHaveLength(1));
      expect(timers).toHaveLength(1);
      timers[0]!.run();
      expect((await screen.findByRole("alert")).textContent).toBe(
        "Checking that code took too long. Check your connection and ask for a new sign-in link.",
      );
      await waitFor(async () => expect((await control.requests(service, "/auth/trouble")).length).toBeGreaterThan(0));
    } finally {
      restore();
    }
  });
});

// @vitest-environment-options {"url": "http://127.0.0.1:5173/"}
// The approval and invitation pages against the real stand-in and sign-in
// emulator: the link sent to the desktop signs the same person in elsewhere,
// and an invite makes its reader a member once.
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createUserWithEmailAndPassword, signInWithEmailAndPassword, signInWithEmailLink, signOut } from "firebase/auth";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, inject, it, vi } from "vitest";
import { AuthProvider, slotAuth } from "../accounts/index.js";
import { keys, SLOT_COUNT } from "../accounts/storage.js";
import { ProjectListContext } from "../workspaces/index.js";
import { DesktopSignInApproval } from "../signin/index.js";
import { ToastProvider } from "../ui/index.js";
import { InviteAcceptPage } from "./index.js";

const service = inject("service");
vi.stubEnv("VITE_AUTH_EMULATOR", service.authEmulatorOrigin);
vi.stubEnv("VITE_FIREBASE_API_KEY", service.webApiKey);
vi.stubEnv("VITE_FIREBASE_PROJECT_ID", "demo-vorpin");

configure({ asyncUtilTimeout: 20_000 });

const CALLBACK = "http://127.0.0.1:45678/callback";
const STATE = "a1".repeat(32);

async function signOutEverywhere(): Promise<void> {
  for (let slot = 0; slot < SLOT_COUNT; slot++) await signOut(slotAuth(slot));
}

beforeEach(async () => {
  const reset = await fetch(service.controlOrigin + "/reset", { method: "POST", signal: AbortSignal.timeout(30_000) });
  expect(reset.ok).toBe(true);
  await signOutEverywhere();
  localStorage.clear();
  sessionStorage.clear();
  sessionStorage.setItem(keys.slot, "0");
});

afterEach(async () => {
  cleanup();
  await signOutEverywhere();
});

async function signInNew(): Promise<{ uid: string; email: string }> {
  const email = `hand-${crypto.randomUUID()}@vorpin.test`;
  const { user } = await createUserWithEmailAndPassword(slotAuth(0), email, crypto.randomUUID());
  return { uid: user.uid, email };
}

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname}</p>;
}

function renderAt(path: string, refresh = () => {}) {
  return render(
    <ToastProvider>
      <AuthProvider slot={0}>
        <ProjectListContext.Provider value={{ projects: [], loaded: true, refresh }}>
          <MemoryRouter initialEntries={[path]}>
            <Routes>
              <Route path="/signin/desktop" element={<DesktopSignInApproval />} />
              <Route path="/invite/:token" element={<InviteAcceptPage />} />
              <Route path="*" element={<Where />} />
            </Routes>
          </MemoryRouter>
        </ProjectListContext.Provider>
      </AuthProvider>
    </ToastProvider>,
  );
}

describe("desktop approval against the stand-in", () => {
  it("posts a link to the shell that signs the same person in on another instance", async () => {
    const person = await signInNew();
    const forms: Record<string, string>[] = [];
    vi.spyOn(HTMLFormElement.prototype, "submit").mockImplementation(function (this: HTMLFormElement) {
      expect(this.action).toBe(CALLBACK);
      forms.push(Object.fromEntries(new FormData(this) as unknown as Iterable<[string, string]>));
    });
    renderAt("/signin/desktop?callback=" + encodeURIComponent(CALLBACK) + "&state=" + STATE);
    fireEvent.click(await screen.findByRole("button", { name: "Sign in to desktop" }));
    await waitFor(() => expect(forms).toHaveLength(1));
    const form = forms[0]!;
    expect(form).toMatchObject({ uid: person.uid, email: person.email, state: STATE });
    expect(new URL(form.link!).protocol).toBe("https:");

    // What the shell's client does with it, on an instance of its own.
    const { user } = await signInWithEmailLink(slotAuth(3), form.email!, form.link!);
    expect(user.uid).toBe(person.uid);
  });
});

describe("invitations against the stand-in", () => {
  it("lets a new person join once; the next reader is told it was used", async () => {
    await signInNew();
    const refresh = vi.fn();
    renderAt("/invite/demo-invite-garden-open", refresh);
    fireEvent.click(await screen.findByRole("button", { name: "Join Open Garden" }));
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/p/5eed0b02-open-garden/home"));
    expect(refresh).toHaveBeenCalled();
    cleanup();

    await signOutEverywhere();
    await signInNew();
    renderAt("/invite/demo-invite-garden-open");
    await screen.findByRole("heading", { name: "This invite can't be used" });
    screen.getByText("Someone has already used this link. Each invite link works once, for one person. Ask for a new one.");
  });

  it("tells a member they are on the workspace already", async () => {
    const olivia = service.seedPeople.find((p) => p.key === "olivia")!;
    await signInWithEmailAndPassword(slotAuth(0), olivia.email, olivia.password);
    renderAt("/invite/demo-invite-studio-open");
    await screen.findByRole("heading", { name: "You are already on Harbor Lights Studio" });
    expect(screen.getByRole("link", { name: "Open Harbor Lights Studio" }).getAttribute("href")).toBe("/p/5eed0a01-harbor-lights-studio/home");
  });
});

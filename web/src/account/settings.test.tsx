import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { stubService } from "../app/chrome/testSupport.js";
import { readSoundPrefs, setSoundOwner, soundPrefsKey } from "../app/sound/index.js";
import { ToastProvider } from "../app/ui/index.js";
import { ConnectionSettings } from "./connections/ConnectionSettings.js";
import { NotificationSettings } from "./notifications/NotificationSettings.js";
import { setSoundPref } from "./notifications/soundPrefs.js";
import { SoundsPanel } from "./notifications/SoundsPanel.js";
import { canSaveName, tidyName } from "./profile/NameEditor.js";
import { centredSquare } from "./profile/photo.js";

const fake = vi.hoisted(() => ({ current: null as unknown as import("../app/chrome/testSupport.js").FakeAuth }));
vi.mock("../app/accounts/index.js", async (importOriginal) =>
  (await import("../app/chrome/testSupport.js")).accountsWith(() => fake.current, importOriginal as never),
);

afterEach(() => {
  cleanup();
  localStorage.clear();
  setSoundOwner(null);
});

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

describe("the profile's rules", () => {
  it("takes the centred square of the shorter side", () => {
    expect(centredSquare(4000, 3000)).toEqual({ sx: 500, sy: 0, side: 3000 });
    expect(centredSquare(300, 900)).toEqual({ sx: 0, sy: 300, side: 300 });
  });

  it("saves a name trimmed with single spaces, never one of only spaces or the same", () => {
    expect(tidyName("  Ada   K  Lovelace ")).toBe("Ada K Lovelace");
    expect(canSaveName("   ", "Ada")).toBe(false);
    expect(canSaveName(" Ada ", "Ada")).toBe(false);
    expect(canSaveName("Ada L", "Ada")).toBe(true);
  });
});

describe("sounds", () => {
  it("takes only a tone of the kind and a finite volume, clamped", () => {
    setSoundOwner("p1");
    setSoundPref("message", { tone: "pulse" });
    setSoundPref("message", { volume: Number.NaN });
    expect(readSoundPrefs("p1").message).toEqual({ tone: "knock", volume: 0.9 });
    setSoundPref("message", { tone: "crispAlert", volume: 7 });
    expect(readSoundPrefs("p1").message).toEqual({ tone: "crispAlert", volume: 1 });
    setSoundPref("timer", { volume: -1 });
    expect(readSoundPrefs("p1").timer.volume).toBe(0);
    expect(localStorage.getItem(soundPrefsKey("p1"))).toContain("crispAlert");
  });

  it("disables the preview at volume 0 and says Muted", async () => {
    setSoundOwner("p1");
    render(<SoundsPanel />);
    const preview = screen.getByRole("button", { name: "Preview message alerts" });
    expect(preview).toHaveProperty("disabled", false);
    fireEvent.change(screen.getByLabelText("Message alerts volume"), { target: { value: "0" } });
    await waitFor(() => expect(screen.getByRole("button", { name: "Preview message alerts" })).toHaveProperty("disabled", true));
    expect(screen.getByText("Volume Muted")).toBeTruthy();
    expect(screen.getByLabelText("Message alerts volume").getAttribute("aria-valuetext")).toBe("Muted");
    expect(readSoundPrefs("p1").message.volume).toBe(0);
  });
});

describe("notification choices", () => {
  it("shows a choice on again with a toast when its save fails", async () => {
    const all = { chat: true, team_chat: true, chat_sound: true, transfers: true, tasks: true, meetings: true };
    stubService((path, init) => {
      if (path === "/me/notifications" && (init.method ?? "GET") === "GET") return json({ prefs: all });
      if (path === "/me/notifications") return json({ code: "internal", message: "No." }, 500);
      if (path === "/push/config") return json({ key: null });
      return undefined;
    });
    fake.current = (await import("../app/chrome/testSupport.js")).fakeAuth();
    render(
      <ToastProvider>
        <MemoryRouter>
          <NotificationSettings />
        </MemoryRouter>
      </ToastProvider>,
    );
    const team = await screen.findByRole("switch", { name: "Alert me about every team chat message" });
    fireEvent.click(team);
    expect(team.getAttribute("aria-checked")).toBe("false");
    await screen.findByText("That did not save. Try again.");
    expect(screen.getByRole("switch", { name: "Alert me about every team chat message" }).getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("switch", { name: "Play a sound for new messages" })).toBeTruthy();
  });
});

describe("connections", () => {
  it("says a kind the service has not switched on is not on yet, without a connect button", async () => {
    stubService((path) =>
      path === "/me/connections" ? json({ connections: [], available: { google: false, microsoft: true, telegram: false, whatsapp: true } }) : undefined);
    render(
      <ToastProvider>
        <MemoryRouter>
          <ConnectionSettings />
        </MemoryRouter>
      </ToastProvider>,
    );
    await screen.findByRole("button", { name: "Connect Outlook Calendar" });
    expect(screen.queryByRole("button", { name: "Connect Google Calendar" })).toBeNull();
    expect(screen.getAllByText("Not switched on yet.")).toHaveLength(2);
    expect(screen.queryByRole("button", { name: "Connect Telegram" })).toBeNull();
    expect(screen.getByText(/Send your IT admin this page/)).toBeTruthy();
  });
});

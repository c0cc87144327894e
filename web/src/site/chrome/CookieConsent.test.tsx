import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COOKIE_CHOICE_EVENT, forgetKeptCookieChoice, openCookieSettings } from "../../app/publicSite/index.js";
import { CookieConsent, SAVED_TEXT, VISIT_ONLY_TEXT } from "./CookieConsent.js";

beforeEach(() => {
  localStorage.clear();
  forgetKeptCookieChoice();
});
afterEach(() => {
  cleanup();
  forgetKeptCookieChoice();
});

const show = (onPublicHost: boolean) =>
  render(
    <MemoryRouter>
      <CookieConsent onPublicHost={onPublicHost} />
    </MemoryRouter>,
  );
const stored = () => JSON.parse(localStorage.getItem("vorpin.cookie-choice") ?? "null");
const banner = () => screen.queryByRole("region", { name: "Cookie choices" });

describe("the cookie banner", () => {
  it.each([
    [false, { attribution: true, analytics: false, advertising: false }, "Google measurement runs only on our public marketing website"],
    [true, { attribution: true, analytics: true, advertising: true }, "Google Ads loads with cookie consent denied"],
  ])("on a public host %s, \"Allow optional storage\" saves %j", (onPublicHost, saved, text) => {
    show(onPublicHost);
    expect(banner()!.textContent).toContain(text);
    fireEvent.click(screen.getByRole("button", { name: "Allow optional storage" }));
    expect(stored()).toEqual({ version: 1, ...saved, at: expect.any(Number) });
    expect(banner()).toBeNull();
    expect(screen.getByRole("status").textContent).toBe(SAVED_TEXT);
  });

  it("saves nothing optional for \"Essential only\"", () => {
    show(true);
    fireEvent.click(screen.getByRole("button", { name: "Essential only" }));
    expect(stored()).toMatchObject({ attribution: false, analytics: false, advertising: false });
  });

  it("says the choice holds for this visit when storage refuses it", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    show(false);
    fireEvent.click(screen.getByRole("button", { name: "Essential only" }));
    expect(banner()).toBeNull();
    expect(screen.getByRole("status").textContent).toBe(VISIT_ONLY_TEXT);
  });

  it("comes back on a public host for a choice that never said yes or no to the tags", () => {
    localStorage.setItem("vorpin.cookie-choice", JSON.stringify({ version: 1, attribution: true, at: Date.now() - 1000 }));
    show(false);
    expect(banner()).toBeNull();
    cleanup();
    show(true);
    expect(banner()).not.toBeNull();
  });
});

describe("the choices dialog", () => {
  it("opens from anywhere, shows the current choice and saves the boxes as shown", () => {
    localStorage.setItem("vorpin.cookie-choice", JSON.stringify({ version: 1, attribution: true, analytics: false, advertising: true, at: Date.now() - 1000 }));
    show(true);
    act(() => openCookieSettings());
    const box = (name: RegExp) => screen.getByRole("checkbox", { name }) as HTMLInputElement;
    expect([box(/Essential storage/), box(/Optional signup attribution/), box(/Marketing analytics/), box(/Advertising measurement/)].map((b) => b.checked)).toEqual([true, true, false, true]);
    expect(box(/Essential storage/).disabled).toBe(true);
    fireEvent.click(box(/Marketing analytics/));
    fireEvent.click(box(/Advertising measurement/));
    fireEvent.click(screen.getByRole("button", { name: "Save my choices" }));
    expect(stored()).toMatchObject({ attribution: true, analytics: true, advertising: false });
    expect(screen.queryByRole("checkbox", { name: /Marketing analytics/ })).toBeNull();
  });

  it("offers only the attribution choice off the public hosts", () => {
    show(false);
    fireEvent.click(screen.getByRole("button", { name: "Manage choices" }));
    expect(screen.getAllByRole("checkbox")).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Close cookie settings" }));
    expect(screen.queryAllByRole("checkbox")).toHaveLength(0);
  });
});

describe("choices made in another tab", () => {
  it("are read again here and announced to this tab's tags", () => {
    show(false);
    const heard = vi.fn();
    window.addEventListener(COOKIE_CHOICE_EVENT, heard);
    localStorage.setItem("vorpin.cookie-choice", JSON.stringify({ version: 1, attribution: false, analytics: false, advertising: false, at: Date.now() - 10 }));
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "vorpin.other" }));
    });
    expect(heard).not.toHaveBeenCalled();
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "vorpin.cookie-choice" }));
    });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(banner()).toBeNull();
    // A cleared storage brings the banner back.
    localStorage.clear();
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: null }));
    });
    expect(banner()).not.toBeNull();
    window.removeEventListener(COOKIE_CHOICE_EVENT, heard);
  });
});

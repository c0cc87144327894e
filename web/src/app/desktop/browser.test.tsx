// Outside the shell: no status bar room, no shell calls, and the components render nothing.
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DesktopLinkRouter } from "./DesktopLinkRouter.js";
import { DeviceSetupCard } from "./DeviceSetupCard.js";
import { openExternal } from "./external.js";
import { installFakeShell } from "./fakeShell.js";
import { applyDesktopStatusHeight, isDesktopShell, windowLabel } from "./shell.js";

afterEach(cleanup);

describe("in a browser", () => {
  it("is no shell window and reserves no status bar height", () => {
    expect(isDesktopShell).toBe(false);
    expect(windowLabel()).toBeNull();
    applyDesktopStatusHeight();
    expect(document.documentElement.style.getPropertyValue("--desktop-status-height")).toBe("0px");
  });

  it("opens outside links in a new unlinked tab", () => {
    const shell = installFakeShell();
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    openExternal("https://elsewhere.test/x");
    expect(open).toHaveBeenCalledWith("https://elsewhere.test/x", "_blank", "noopener,noreferrer");
    expect(shell.calls).toEqual([]);
  });

  it("shows no device setup card and checks nothing", () => {
    const shell = installFakeShell();
    const { container } = render(<DeviceSetupCard signedIn />);
    expect(container.innerHTML).toBe("");
    expect(shell.calls).toEqual([]);
  });

  it("leaves link clicks alone and calls nothing", () => {
    const shell = installFakeShell();
    const { container } = render(<DesktopLinkRouter navigate={vi.fn()} />);
    expect(container.innerHTML).toBe("");
    const a = document.body.appendChild(document.createElement("a"));
    a.href = "https://elsewhere.test/doc";
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    a.dispatchEvent(event);
    // jsdom does not navigate; the point is that nothing prevented it.
    expect(event.defaultPrevented).toBe(false);
    expect(shell.calls).toEqual([]);
  });
});

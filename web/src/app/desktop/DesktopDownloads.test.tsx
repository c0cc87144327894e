import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../ui/index.js";
import { DesktopDownloads } from "./DesktopDownloads.js";
import { DOWNLOAD_REFUSED_TEXT } from "./downloads.js";
import { type FakeShell, installFakeShell } from "./fakeShell.js";

vi.mock("../bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/ipc.js")>()),
  isShell: () => true,
}));
vi.mock("./shell.js", async (importOriginal) => ({ ...(await importOriginal<typeof import("./shell.js")>()), isDesktopShell: true }));

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(cleanup);

const toastText = () => screen.getByRole("status").textContent;

describe("DesktopDownloads", () => {
  it.each([
    ["desktop-download-saved", { name: "Vorpin-task-report-2026-12-16 (1).png", folder: "/home/olivia/Downloads" },
      "Saved Vorpin-task-report-2026-12-16 (1).png in /home/olivia/Downloads."],
    ["desktop-download-failed", { name: "Launch.pdf", refused: false },
      "Launch.pdf could not be saved. Check that your download folder has space, then try again."],
    ["desktop-download-failed", { name: "", refused: true }, DOWNLOAD_REFUSED_TEXT],
  ])("tells the person about %s", async (event, payload, text) => {
    render(
      <ToastProvider>
        <DesktopDownloads />
      </ToastProvider>,
    );
    expect(shell.argsOf("plugin:event|listen").map((a) => (a as { event: string }).event)).toEqual(
      expect.arrayContaining(["desktop-download-saved", "desktop-download-failed"]),
    );
    act(() => shell.emit(event, payload));
    expect(toastText()).toBe(text);
  });

  it("stops listening when it goes", () => {
    const { unmount } = render(
      <ToastProvider>
        <DesktopDownloads />
      </ToastProvider>,
    );
    unmount();
    expect(shell.argsOf("plugin:event|unlisten").map((a) => (a as { event: string }).event)).toEqual(
      expect.arrayContaining(["desktop-download-saved", "desktop-download-failed"]),
    );
  });
});

import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock } from "../api/testSupport.js";
import { installFakeShell, type FakeShell } from "../desktop/fakeShell.js";
import { DesktopStatusBar } from "./DesktopStatusBar.js";
import { OPEN_FEEDBACK_EVENT, type OpenFeedbackDetail } from "./feedback.js";
import { onSyncRetry, resetSyncProgress, updateSyncProgress } from "./progress.js";

let online = true;
let clock: ReturnType<typeof installManualClock>;
let shell: FakeShell;
let queued: number;

beforeEach(() => {
  resetSyncProgress();
  online = true;
  queued = 0;
  vi.spyOn(navigator, "onLine", "get").mockImplementation(() => online);
  clock = installManualClock();
  shell = installFakeShell();
  shell.handle("plugin:app|version", () => "3.4.5");
});
afterEach(() => {
  cleanup();
  clock.restore();
});

const bar = () => screen.getByRole("contentinfo", { name: "Vorpin status" });
const readQueued = async () => queued;

function show(connected = true) {
  return render(<DesktopStatusBar account="a1" connected={connected} readQueued={readQueued} />);
}

describe("DesktopStatusBar", () => {
  it("shows the connection, the version and the sync state as the engines report", async () => {
    show();
    expect(await within(bar()).findByText("Vorpin 3.4.5")).toBeTruthy();
    expect(within(bar()).getByText("Connected")).toBeTruthy();
    expect(within(bar()).getByText("Preparing local data")).toBeTruthy();
    act(() => updateSyncProgress("a1", "messages", { busy: true }));
    expect(within(bar()).getByText("Syncing chats and tasks")).toBeTruthy();
    act(() => {
      updateSyncProgress("a1", "messages", { busy: false, lastSynced: 1 });
      updateSyncProgress("a1", "tasks", { lastSynced: 2 });
    });
    expect(within(bar()).getByText("Chats and tasks synced")).toBeTruthy();
  });

  it.each([
    [1, "1 message queued"],
    [2, "2 messages queued"],
  ])("reads %i queued message(s) as %s, and follows the outbox every 5 seconds", async (count, text) => {
    show();
    await within(bar()).findByText("Preparing local data");
    queued = count;
    act(() => clock.advance(5_000));
    expect(await within(bar()).findByText(text)).toBeTruthy();
  });

  it("reads Offline and Sync resumes when online, with the retry disabled", async () => {
    online = false;
    show(false);
    expect(await within(bar()).findByText("Offline")).toBeTruthy();
    expect(within(bar()).getByText("Sync resumes when online")).toBeTruthy();
    act(() => updateSyncProgress("a1", "tasks", { failed: true }));
    expect(within(bar()).getByRole("button", { name: "Retry sync" })).toHaveProperty("disabled", true);
    online = true;
    act(() => void window.dispatchEvent(new Event("online")));
    expect(within(bar()).getByRole("button", { name: "Retry sync" })).toHaveProperty("disabled", false);
  });

  it("counts a connected socket as connected though the browser says it is offline", async () => {
    // A machine without a default route: the flag is false, the service is reached all the same.
    online = false;
    show(true);
    expect(await within(bar()).findByText("Connected")).toBeTruthy();
    expect(within(bar()).getByText("Preparing local data")).toBeTruthy();
    act(() => updateSyncProgress("a1", "tasks", { failed: true }));
    expect(within(bar()).getByRole("button", { name: "Retry sync" })).toHaveProperty("disabled", false);
  });

  it("reads Reconnecting while online without the socket", async () => {
    show(false);
    expect(await within(bar()).findByText("Reconnecting")).toBeTruthy();
  });

  it("drops a queue answer that a newer read overtook", async () => {
    const answers: Array<(n: number) => void> = [];
    render(<DesktopStatusBar account="a1" connected readQueued={() => new Promise((resolve) => answers.push(resolve))} />);
    act(() => clock.advance(5_000));
    expect(answers).toHaveLength(2);
    await act(async () => answers[1]!(2));
    await act(async () => answers[0]!(7));
    expect(within(bar()).getByText("2 messages queued")).toBeTruthy();
  });
});

describe("Sync details", () => {
  it("retries, recovers and reports the incident", async () => {
    const opened: OpenFeedbackDetail[] = [];
    const onOpen = (event: Event) => opened.push((event as CustomEvent<OpenFeedbackDetail>).detail);
    window.addEventListener(OPEN_FEEDBACK_EVENT, onOpen);
    onSyncRetry("a1", "tasks", () => updateSyncProgress("a1", "tasks", { busy: true }));
    queued = 1;
    show();
    act(() => updateSyncProgress("a1", "tasks", { failed: true }));
    await within(bar()).findByText("1 message queued");

    fireEvent.click(within(bar()).getByRole("button", { name: "Sync needs attention" }));
    const dialog = screen.getByRole("dialog", { name: "Sync details" });
    expect(dialog.textContent).toContain(
      "Vorpin is connected for live updates. Background sync couldn’t finish updating the local copy of the items below.",
    );
    expect(dialog.textContent).toContain("TasksNeeds attention");
    expect(dialog.textContent).toContain("1 message queued for sending.");
    expect(within(dialog).getByRole("status").textContent).toBe("You can retry now or report the issue to Vorpin.");

    fireEvent.click(within(dialog).getByRole("button", { name: "Retry sync" }));
    expect(within(dialog).getByRole("button", { name: "Retrying…" })).toHaveProperty("disabled", true);
    expect(dialog.textContent).toContain("TasksRetrying…");
    expect(within(dialog).getByRole("status").textContent).toBe("Retry in progress.");

    act(() => updateSyncProgress("a1", "tasks", { busy: false, failed: true }));
    expect(within(dialog).getByRole("status").textContent).toBe(
      "Some data still needs attention. You can retry or report the issue.",
    );
    act(() => updateSyncProgress("a1", "tasks", { busy: false, failed: false }));
    expect(within(dialog).getByRole("status").textContent).toBe("Sync recovered.");
    expect(dialog.textContent).toContain("The affected data on this device is up to date.");
    expect(within(dialog).queryByRole("button", { name: /Retry/ })).toBeNull();
    expect(within(bar()).getByText("1 message queued")).toBeTruthy();

    fireEvent.click(within(dialog).getByRole("button", { name: "Report this sync issue" }));
    window.removeEventListener(OPEN_FEEDBACK_EVENT, onOpen);
    expect(opened).toEqual([
      {
        account: "a1",
        syncIncident: {
          id: expect.stringMatching(/^[0-9a-f-]{36}$/),
          captured_at: new Date(clock.now()).toISOString(),
          domains: ["tasks"],
          retry: "recovered",
        },
      },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("says a busy failed domain cannot be retried yet, and Feedback opens the panel without an incident", () => {
    const opened: OpenFeedbackDetail[] = [];
    const onOpen = (event: Event) => opened.push((event as CustomEvent<OpenFeedbackDetail>).detail);
    window.addEventListener(OPEN_FEEDBACK_EVENT, onOpen);
    show(false);
    act(() => updateSyncProgress("a1", "messages", { failed: true, busy: true }));
    fireEvent.click(within(bar()).getByRole("button", { name: "Sync needs attention" }));
    const dialog = screen.getByRole("dialog", { name: "Sync details" });
    expect(dialog.textContent).toMatch(/^Sync detailsBackground sync/);
    expect(within(dialog).getByRole("status").textContent).toBe("Sync is updating. You can report the issue to Vorpin.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    fireEvent.click(within(bar()).getByRole("button", { name: "Feedback" }));
    window.removeEventListener(OPEN_FEEDBACK_EVENT, onOpen);
    expect(opened).toEqual([{ account: "a1" }]);
  });
});

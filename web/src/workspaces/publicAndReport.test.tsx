import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountsModule, fakeAccounts, me } from "../app/signin/fakeAccounts.js";
import { ToastProvider } from "../app/ui/index.js";
import { ReportDialog, failureText, TRY_AGAIN } from "./ReportDialog.js";
import { type Call, failure, json, renderWorkspace, stubService } from "./testSupport.js";
import type { WorkspaceView } from "./types.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

const open: WorkspaceView = {
  project: { id: "w9", short_id: "0pen0001", name: "Open Garden", visibility: "public", plan: "free", initials: "OG", color: "mint" },
  role: null,
  member_count: 1,
  description: "We **grow** things.\n\n<img src=x onerror=\"window.hacked=1\"><script>window.hacked=2</script>[link](javascript:alert(1))",
  pending_request: false,
};

let calls: Call[];
let routes: (method: string, path: string) => Response | undefined;

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
  routes = (method, path) => (method === "GET" && path === "/projects/0pen0001" ? json(open) : undefined);
  calls = stubService((method, path) => routes(method, path));
});
afterEach(cleanup);

describe("PublicWorkspacePage", () => {
  it("shows a non-member the workspace with its description made safe", async () => {
    renderWorkspace("/p/0pen0001/home");
    expect(await screen.findByRole("heading", { name: "Open Garden" })).toBeTruthy();
    expect(screen.getByText("Public · 1 person")).toBeTruthy();
    const description = document.querySelector(".public-description")!;
    expect(description.querySelector("strong")?.textContent).toBe("grow");
    expect(description.querySelector("script, [onerror], a[href^='javascript']")).toBeNull();
    expect((window as { hacked?: number }).hacked).toBeUndefined();
  });

  it("asks to join, says so and loads the view again", async () => {
    renderWorkspace("/p/0pen0001/home");
    fireEvent.click(await screen.findByRole("button", { name: "Ask to join" }));
    expect(await screen.findByText("Request sent. You get in once the owner says yes.")).toBeTruthy();
    expect(calls.filter((c) => c.method === "POST").map((c) => c.path)).toEqual(["/projects/0pen0001/join-requests"]);
    await waitFor(() => expect(calls.filter((c) => c.path === "/projects/0pen0001")).toHaveLength(2));
  });

  it("reports the workspace from its public page", async () => {
    renderWorkspace("/p/0pen0001/home");
    fireEvent.click(await screen.findByRole("button", { name: "Report this workspace" }));
    const dialog = screen.getByRole("dialog", { name: "Report this workspace" });
    fireEvent.click(within(dialog).getByLabelText("Malware, hacking or spam"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Send report" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls.find((c) => c.path === "/reports")?.body).toEqual({
      project: "w9",
      target_type: "project",
      target_id: "w9",
      reason: "malware",
      note: "",
    });
  });

  it("shows a pending request instead of the button, and the failure of a request", async () => {
    routes = (method, path) =>
      method === "GET" && path === "/projects/0pen0001" ? json({ ...open, pending_request: true }) : undefined;
    const view = renderWorkspace("/p/0pen0001/home");
    expect(await screen.findByText("You've asked to join. You get in once the owner says yes.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Ask to join" })).toBeNull();
    view.unmount();

    routes = (method, path) =>
      method === "POST" ? failure(403, "team_full", "This team is full.") : path === "/projects/0pen0001" ? json(open) : undefined;
    renderWorkspace("/p/0pen0001/home");
    fireEvent.click(await screen.findByRole("button", { name: "Ask to join" }));
    expect(await screen.findByText("This team is full.")).toBeTruthy();
  });

  it("sends a signed-out visitor to sign in on a bare page", async () => {
    fake.current.state = { status: "signedOut" };
    renderWorkspace("/p/0pen0001/home");
    const signIn = await screen.findByRole("link", { name: "Sign in to ask to join" });
    expect(signIn.getAttribute("href")).toBe("/signin?next=%2Fp%2F0pen0001%2Fhome");
    expect(screen.getByRole("link", { name: "Sign in to Vorpin" }).getAttribute("href")).toBe("/signin");
    expect(screen.queryByRole("button", { name: "Report this workspace" })).toBeNull();
  });
});

function report(onClose = vi.fn()) {
  render(
    <ToastProvider>
      <ReportDialog project="w9" targetType="message" targetId="msg-1" onClose={onClose} />
    </ToastProvider>,
  );
  return onClose;
}

describe("ReportDialog", () => {
  it("needs a reason, keeps the note to 1,000 characters and sends the report", async () => {
    const onClose = report();
    const dialog = screen.getByRole("dialog", { name: "Report this message" });
    const send = within(dialog).getByRole("button", { name: "Send report" }) as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    fireEvent.click(within(dialog).getByLabelText("Threats, harassment or hate"));
    fireEvent.change(within(dialog).getByLabelText("Anything we should know (optional)"), { target: { value: "x".repeat(1200) } });
    expect(send.disabled).toBe(false);
    fireEvent.click(send);
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(calls).toEqual([
      {
        method: "POST",
        path: "/reports",
        body: { project: "w9", target_type: "message", target_id: "msg-1", reason: "harassment", note: "x".repeat(1000) },
      },
    ]);
    expect(screen.getByText("Thank you. We will look at it.")).toBeTruthy();
  });

  it("stays open with the service's message when sending fails", async () => {
    routes = () => failure(429, "rate_limited", "You have sent a lot of reports. Try later.");
    const onClose = report();
    fireEvent.click(screen.getByLabelText("Something else"));
    fireEvent.click(screen.getByRole("button", { name: "Send report" }));
    expect(await screen.findByText("You have sent a lot of reports. Try later.")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    expect(failureText(new Error("boom"))).toBe(TRY_AGAIN);
  });
});

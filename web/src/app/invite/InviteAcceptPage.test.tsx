import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { type Mock, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
// First: the accounts stand-in must be ready before any module that it replaces is loaded.
import { accountsModule, fakeAccounts, me } from "../signin/fakeAccounts.js";
import { apiBase } from "../api/index.js";
import { ProjectListContext } from "../workspaces/index.js";
import { InviteAcceptPage } from "./InviteAcceptPage.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

const card = { project_name: "Harbor Lights Studio", project_initials: "HL", project_color: "marmalade", invited_by_name: "Olivia Hart" };
const studio = { id: "w1", short_id: "5eed0a01", name: "Harbor Lights Studio", role: "member" };
const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

let sent: { url: string; method: string }[];
let answers: Record<string, () => Response>;
let refresh: Mock<() => void>;

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
  sent = [];
  refresh = vi.fn<() => void>();
  answers = {
    "GET /invites/tok-123456": () => json({ invite: card, project: null, problem: null }),
    "POST /invites/tok-123456/accept": () => json({ project: studio }),
  };
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string | URL, init: RequestInit = {}) => {
      const url = String(input);
      const method = init.method ?? "GET";
      sent.push({ url, method });
      const key = method + " " + url.slice(apiBase.length);
      return answers[key]?.() ?? json({ code: "not_found", message: "We couldn't find that." }, 404);
    }),
  );
});
afterEach(cleanup);

configure({ asyncUtilTimeout: 10_000 });

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname + location.search}</p>;
}

function renderAt(token = "tok-123456") {
  return render(
    <ProjectListContext.Provider value={{ projects: [], loaded: true, refresh }}>
      <MemoryRouter initialEntries={["/before", "/invite/" + token]} initialIndex={1}>
        <Routes>
          <Route path="/invite/:token" element={<InviteAcceptPage />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </ProjectListContext.Provider>,
  );
}

const paragraph = (text: string) => screen.getByText((_, el) => el?.tagName === "P" && el.textContent === text);

describe("InviteAcceptPage", { timeout: 30_000 }, () => {
  it("lets a signed-in person join and takes them to the workspace in place of the invite", async () => {
    renderAt();
    await screen.findByRole("heading", { name: "Harbor Lights Studio" });
    paragraph("Olivia Hart invited you");
    paragraph("Join Harbor Lights Studio to chat, plan and work with the team.");
    fireEvent.click(screen.getByRole("button", { name: "Join Harbor Lights Studio" }));
    await waitFor(() => expect(screen.queryByTestId("where")).not.toBeNull());
    expect(screen.getByTestId("where").textContent).toBe("/p/5eed0a01-harbor-lights-studio/home");
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(sent.map((s) => s.method + " " + s.url.slice(apiBase.length))).toEqual(["GET /invites/tok-123456", "POST /invites/tok-123456/accept"]);
  });

  it.each([
    ["signed in", { status: "signedIn", uid: "uid-ann", me } as const],
    ["signed out", { status: "signedOut" } as const],
  ])("offers the way home without joining, %s", async (_, state) => {
    fake.current.state = state;
    renderAt();
    fireEvent.click(await screen.findByRole("link", { name: "Go to Vorpin" }));
    expect(screen.getByTestId("where").textContent).toBe("/");
    expect(sent.map((s) => s.method)).toEqual(["GET"]);
  });

  it("sends the signed-out through sign-in and back to the invite", async () => {
    fake.current.state = { status: "signedOut" };
    renderAt();
    const link = await screen.findByRole("link", { name: "Sign in to join" });
    expect(link.getAttribute("href")).toBe("/signin?next=" + encodeURIComponent("/invite/tok-123456"));
    expect(screen.queryByRole("button")).toBeNull();
  });

  it.each([
    [404, "This invite was already used or has expired. Ask for a new one."],
    [500, "Something went wrong. Try again."],
  ])("explains a join refused with %i and stays", async (status, message) => {
    answers["POST /invites/tok-123456/accept"] = () => json({ code: "x", message: "service text" }, status);
    renderAt();
    fireEvent.click(await screen.findByRole("button", { name: "Join Harbor Lights Studio" }));
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    expect(refresh).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Join Harbor Lights Studio" })).toBeTruthy();
  });

  it("tells a member they are already on it, with the way in", async () => {
    answers["GET /invites/tok-123456"] = () => json({ invite: card, project: studio, problem: "already_member" });
    renderAt();
    await screen.findByRole("heading", { name: "You are already on Harbor Lights Studio" });
    paragraph("This link is for someone joining, so it has not been used up. It still works for the person you send it to.");
    expect(screen.getByRole("link", { name: "Open Harbor Lights Studio" }).getAttribute("href")).toBe("/p/5eed0a01-harbor-lights-studio/home");
    expect(screen.queryByRole("button")).toBeNull();
  });

  it.each([
    ["used", "Someone has already used this link. Each invite link works once, for one person. Ask for a new one."],
    ["expired", "This link has expired. Invite links last 7 days. Ask for a new one."],
    ["cancelled", "The owner cancelled this invite. Ask them for a new one."],
    ["gone", "That workspace is no longer there."],
    ["missing", "That link is not one Vorpin knows. Check it was copied whole, or ask for a new one."],
  ])("explains the problem %s", async (problem, text) => {
    answers["GET /invites/tok-123456"] = () => json({ invite: problem === "gone" || problem === "missing" ? null : card, project: null, problem });
    renderAt();
    await screen.findByRole("heading", { name: "This invite can't be used" });
    paragraph(text);
    expect(screen.getByRole("link", { name: "Go to Vorpin" }).getAttribute("href")).toBe("/");
    expect(screen.queryByRole("button")).toBeNull();
  });

  it.each([
    ["a failed read", () => json({ code: "internal", message: "Something went wrong on our side." }, 500), "Something went wrong on our side."],
    ["an answer without an invite", () => json({ invite: null, project: null, problem: null }), "Ask the person who invited you to send a new one."],
  ])("cannot use the invite after %s", async (_, failing, text) => {
    answers["GET /invites/tok-123456"] = failing;
    renderAt();
    await screen.findByRole("heading", { name: "This invite can't be used" });
    paragraph(text);
  });

  it("reads the invite again as the person who signs in", async () => {
    fake.current.state = { status: "loading" };
    const view = renderAt();
    expect(sent).toEqual([]);
    fake.current.state = { status: "signedIn", uid: "uid-ann", me };
    answers["GET /invites/tok-123456"] = () => json({ invite: card, project: studio, problem: "already_member" });
    view.rerender(
      <ProjectListContext.Provider value={{ projects: [], loaded: true, refresh }}>
        <MemoryRouter initialEntries={["/invite/tok-123456"]}>
          <Routes>
            <Route path="/invite/:token" element={<InviteAcceptPage />} />
          </Routes>
        </MemoryRouter>
      </ProjectListContext.Provider>,
    );
    await screen.findByRole("heading", { name: "You are already on Harbor Lights Studio" });
    expect(sent).toHaveLength(1);
  });
});

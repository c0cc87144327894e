import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountsModule, fakeAccounts, me } from "../../app/signin/fakeAccounts.js";
import { renderScreen, studioView } from "../screenTestSupport.js";
import { json } from "../testSupport.js";
import type { WorkspaceView } from "../types.js";
import { PeoplePage } from "./PeoplePage.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
  sessionStorage.clear();
});
afterEach(cleanup);

const people = (count: number, limit: number | null) => ({
  members: [
    { user_id: "p_ann", name: "Ann Lee", avatar_url: null, kind: "person", role: "owner" },
    { user_id: "p_bo", name: "Bo Chen", avatar_url: null, kind: "person", role: "member" },
    { user_id: "p_cy", name: "Cy Dunn", avatar_url: null, kind: "person", role: "viewer" },
  ],
  invites: [],
  requests: [],
  team_count: count,
  team_limit: limit,
});

function open(plan: "free" | "basic" | "pro", count: number, limit: number | null, view: Partial<WorkspaceView> = {}) {
  return renderScreen("/p/ab12cd34-studio/people", <PeoplePage />, {
    view: { ...studioView, ...view, project: { ...studioView.project, plan } },
    routes: (method, path) => {
      if (method === "GET" && path === "/projects/ab12cd34/people") return json(people(count, limit));
      if (method === "GET" && path === "/plans") return json({ plans: [{ key: "basic", price_cents: 1000 }, { key: "pro", price_cents: 3500 }], currency: "USD" });
      if (method === "POST") return json({ email_sent: true, url: "http://app/invite/t0k3n" }, 201);
      return undefined;
    },
  });
}

const posts = (calls: { method: string; path: string }[]) => calls.filter((c) => c.method === "POST").map((c) => c.path);

describe("inviting within the team limit", () => {
  it("offers Basic instead of inviting a fourth person on Free, and sends nothing", async () => {
    const calls = open("free", 3, 3);
    fireEvent.change(await screen.findByLabelText("Their email"), { target: { value: "nia@vorpin.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Send invite" }));
    const offer = await screen.findByRole("dialog", { name: "nia@vorpin.test would make 4" });
    expect(within(offer).getByText("Up to 5 people")).toBeTruthy();
    fireEvent.click(within(offer).getByRole("button", { name: "Upgrade to Basic and invite nia@vorpin.test" }));
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/p/ab12cd34-studio/upgrade?plan=basic"));
    expect(sessionStorage.getItem("vorpin.pendingInvite")).toBe("nia@vorpin.test");
    expect(posts(calls)).toEqual([]);
  });

  it("offers the Enterprise quote at 25 on Pro, and still makes a group link when full", async () => {
    const calls = open("pro", 25, 25);
    fireEvent.click(await screen.findByRole("button", { name: "Invite one person by a link" }));
    await screen.findByRole("dialog", { name: "A plan for your growing team" });
    fireEvent.click(screen.getByRole("button", { name: "Not now" }));
    fireEvent.click(screen.getByRole("button", { name: "One link for a group" }));
    await screen.findByRole("dialog", { name: "Invite a group to Studio" });
    expect(posts(calls)).toEqual(["/projects/ab12cd34/invites/team-link"]);
  });

  it("invites with room to spare, and fills the address waiting since an upgrade", async () => {
    sessionStorage.setItem("vorpin.pendingInvite", "nia@vorpin.test");
    const calls = open("pro", 3, 25);
    expect(((await screen.findByLabelText("Their email")) as HTMLInputElement).value).toBe("nia@vorpin.test");
    fireEvent.click(screen.getByRole("button", { name: "Send invite" }));
    await screen.findByText("Invite sent to nia@vorpin.test.");
    expect(calls.find((c) => c.method === "POST")).toMatchObject({ path: "/projects/ab12cd34/invites", body: { email: "nia@vorpin.test" } });
    expect(sessionStorage.getItem("vorpin.pendingInvite")).toBeNull();
  });
});

describe("what each role is offered", () => {
  it("gives an admin no role choices and Remove only for members and viewers", async () => {
    open("basic", 3, 5, { role: "admin" });
    await screen.findByText("Bo Chen");
    expect(screen.queryAllByRole("combobox")).toEqual([]);
    expect(screen.getAllByRole("button", { name: "Remove" })).toHaveLength(2);
    expect(screen.queryByRole("button", { name: "Hand over ownership" })).toBeNull();
    expect(screen.getByRole("button", { name: "Ask Ann to upgrade" })).toBeTruthy();
  });
});

import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountsModule, fakeAccounts, me } from "../../app/signin/fakeAccounts.js";
import { renderScreen, studioView } from "../screenTestSupport.js";
import { json } from "../testSupport.js";
import type { Role } from "../roles.js";
import { AgentsSection } from "./AgentsSection.js";
import type { Agent } from "./types.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
});
afterEach(cleanup);

const agent = (id: string, name: string, addedBy: string, limit: number | null | undefined): Agent => ({
  id, user_id: "u_" + id, name, face: 1, paused: false, pause_reason: null, rereading: false, run_mode: "vorpin", provider: null, key_id: null,
  added_by: addedBy, added_by_name: null, private_message_limit: limit, spend_cap_cents: null,
});

function open(role: Role, saveAnswer: (limit: number) => number, query = "") {
  const agents = [agent("ag1", "Scout", "p_other", 5), agent("ag2", "Mine", me.id, 5), agent("ag3", "Quiet", me.id, undefined)];
  return renderScreen("/p/ab12cd34-studio/people" + query, <AgentsSection />, {
    view: { ...studioView, role },
    routes: (method, path, body) => {
      if (method === "GET" && path.startsWith("/projects/ab12cd34/agents")) {
        return json({ agents: agents.map((a) => ({ agent: a, key_last4: null, credits_used_month: 0, model_is_default: true, model_name: null })), plan: "pro" });
      }
      if (method === "PATCH" && path === "/agents/ag1") {
        const asked = (body as { private_message_limit: number }).private_message_limit;
        return json({ agent: { ...agents[0], private_message_limit: saveAnswer(asked) } });
      }
      return undefined;
    },
  });
}

const row = (name: string) => screen.getByText(name, { selector: ".member-name" }).closest("li")!;

describe("the agents on the people page", () => {
  it.each<[Role, string[]]>([
    // Settings only for agents that report a limit, to managers and the adder; removal to the owner and the adder.
    ["owner", ["Scout: What it did, Settings, Remove", "Mine: What it did, Settings, Remove", "Quiet: What it did, Remove"]],
    ["member", ["Scout: What it did", "Mine: What it did, Settings, Remove", "Quiet: What it did, Remove"]],
    ["admin", ["Scout: What it did, Settings", "Mine: What it did, Settings, Remove", "Quiet: What it did, Remove"]],
  ])("gives the %s role the controls its rights allow", async (role, expected) => {
    open(role, (n) => n);
    await screen.findByText("Quiet", { selector: ".member-name" });
    const controls = (name: string) => name + ": " + [...row(name).querySelectorAll("a, button")].map((b) => b.textContent).join(", ");
    expect(["Scout", "Mine", "Quiet"].map(controls)).toEqual(expected);
  });

  it("saves a valid limit, and says so when the service kept another", async () => {
    let kept = 5;
    const calls = open("owner", (n) => (n === 0 ? kept : (kept = n)));
    await screen.findByText("Scout", { selector: ".member-name" });
    fireEvent.click(within(row("Scout")).getByRole("button", { name: "Settings" }));
    const dialog = await screen.findByRole("dialog", { name: "Scout settings" });
    const field = within(dialog).getByLabelText("Private messages per request");
    const save = within(dialog).getByRole("button", { name: "Save" });
    expect(save).toHaveProperty("disabled", true);
    for (const bad of ["5.5", "-1", "101", ""]) {
      fireEvent.change(field, { target: { value: bad } });
      expect([bad, save.hasAttribute("disabled")]).toEqual([bad, true]);
    }
    fireEvent.change(field, { target: { value: "0" } });
    fireEvent.click(save);
    await within(dialog).findByText("The server did not save this limit.");
    fireEvent.change(field, { target: { value: "12" } });
    fireEvent.click(save);
    await screen.findByText("Saved the private message limit for Scout.");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls.filter((c) => c.method === "PATCH").map((c) => c.body)).toEqual([{ private_message_limit: 0 }, { private_message_limit: 12 }]);
  });

  const SPACE = "0f2c5a3e-8b1d-4c6e-9a7f-1d2e3f4a5b6c";
  it.each([
    ["", ""],
    ["?scope=main", ""],
    ["?scope=all", ""],
    ["?scope=..%2Fx", ""],
    ["?scope=" + SPACE, "?scope=" + SPACE],
  ])("asks for the agents of the address's scope %j only when it is a Space id", async (query, asked) => {
    const calls = open("owner", (n) => n, query);
    await screen.findByText("Scout", { selector: ".member-name" });
    expect([...new Set(calls.filter((c) => c.path.startsWith("/projects/ab12cd34/agents")).map((c) => c.path))]).toEqual(["/projects/ab12cd34/agents" + asked]);
  });
});

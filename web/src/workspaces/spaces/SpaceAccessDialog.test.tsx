import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountsModule, fakeAccounts, me } from "../../app/signin/fakeAccounts.js";
import { renderScreen } from "../screenTestSupport.js";
import { failure, json } from "../testSupport.js";
import { SpaceAccessDialog } from "./SpaceAccessDialog.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
});
afterEach(cleanup);

// An agent's entry id and its person id differ: grants are made and listed by the person id.
const agentEntry = (id: string, name: string) => ({
  agent: { id, user_id: "u_" + id, name, face: 0, paused: false, pause_reason: null, rereading: false, run_mode: "vorpin", provider: null, key_id: null, added_by: null, added_by_name: null, spend_cap_cents: null },
  key_last4: null, credits_used_month: 0, model_is_default: true, model_name: null,
});

function open() {
  let mode = "project";
  const refresh = vi.fn();
  const calls = renderScreen("/p/ab12cd34-studio/home?scope=sp1", <SpaceAccessDialog spaceId="sp1" onClose={() => {}} />, {
    routes: (method, path, body) => {
      if (method === "GET" && path.startsWith("/projects/ab12cd34/agents")) return json({ agents: [agentEntry("ag1", "Scout"), agentEntry("ag2", "Tally")], plan: "pro" });
      if (method === "GET" && path === "/spaces/sp1/access") {
        return json({ mode, can_change_mode: true, members: [{ user_id: "p_bo", name: "Bo Chen", email: "bo@vorpin.test", role: "viewer" }], agents: [{ user_id: "u_ag1", name: "Scout" }] });
      }
      if (method === "PUT" && path === "/spaces/sp1/access") {
        mode = (body as { mode: string }).mode;
        return json({});
      }
      if (method === "POST" && path === "/spaces/sp1/members") {
        const email = (body as { email?: string }).email;
        return email === "nobody@vorpin.test" ? failure(404, "not_found", "Nobody has a Vorpin account with that email.") : json({}, 201);
      }
      return undefined;
    },
  }, { refresh });
  return { calls, refresh };
}

describe("the Space access dialog", () => {
  it("restricts the Space after saying who loses access, and offers only agents without a grant", async () => {
    const { calls, refresh } = open();
    const dialog = await screen.findByRole("dialog", { name: "Space access" });
    await within(dialog).findByText("bo@vorpin.test · viewer");
    await within(dialog).findByText("Tally");
    expect(within(dialog).getAllByRole("button", { name: "Allow in this Space" })).toHaveLength(1);
    expect(within(dialog).queryByRole("button", { name: "Apply access mode" })).toBeNull();

    fireEvent.click(within(dialog).getByLabelText("Restricted: explicitly invited people only"));
    expect(within(dialog).getByText(
      "Workspace members without an explicit Space grant will lose access. Owners and co-owners retain management access. Private chats keep their participants.",
    )).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Apply access mode" }));
    await waitFor(() => expect(within(dialog).queryByRole("button", { name: "Apply access mode" })).toBeNull());
    expect((within(dialog).getByLabelText("Restricted: explicitly invited people only") as HTMLInputElement).checked).toBe(true);

    const before = refresh.mock.calls.length;
    fireEvent.click(within(dialog).getByRole("button", { name: "Allow in this Space" }));
    await waitFor(() => expect(calls.filter((c) => c.method === "POST").map((c) => c.body)).toEqual([{ user_id: "u_ag2", role: "member" }]));
    // An agent's grant leaves the workspace list alone.
    expect(refresh.mock.calls.length).toBe(before);
    expect(calls.filter((c) => c.method === "PUT").map((c) => c.body)).toEqual([{ mode: "restricted" }]);
  });

  it("grants by e-mail with the chosen role, empties the field, and keeps it with the reason on a refusal", async () => {
    const { calls } = open();
    const dialog = await screen.findByRole("dialog", { name: "Space access" });
    const field = (await within(dialog).findByLabelText("Account email")) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "nobody@vorpin.test" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Grant Space access" }));
    await within(dialog).findByText("Nobody has a Vorpin account with that email.");
    expect(field.value).toBe("nobody@vorpin.test");

    fireEvent.change(field, { target: { value: " cy@vorpin.test " } });
    fireEvent.change(within(dialog).getByLabelText("Space role"), { target: { value: "manager" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Grant Space access" }));
    await waitFor(() => expect(field.value).toBe(""));
    expect(within(dialog).queryByText("Nobody has a Vorpin account with that email.")).toBeNull();
    expect(calls.filter((c) => c.method === "POST").map((c) => c.body)).toEqual([
      { email: "nobody@vorpin.test", role: "member" },
      { email: "cy@vorpin.test", role: "manager" },
    ]);
  });
});

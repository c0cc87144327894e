import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountsModule, fakeAccounts, me } from "../../app/signin/fakeAccounts.js";
import { renderScreen, type ScreenRoutes, studioView } from "../screenTestSupport.js";
import { failure, json } from "../testSupport.js";
import { NewAgentWizard } from "./NewAgentWizard.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
});
afterEach(cleanup);

const existingKey = { id: "k-old", provider: "anthropic", last4: "WXYZ", agents: 1, base_url: null };

function open(keys: unknown[] = [], routes?: ScreenRoutes) {
  return renderScreen("/p/ab12cd34-studio/agents/new", <NewAgentWizard />, {
    routes: async (method, path, body) => {
      const answer = await routes?.(method, path, body);
      if (answer !== undefined) return answer;
      if (method === "GET" && path === "/keys") return json({ keys });
      if (method === "POST" && path === "/keys") return json({ key: { id: "k-new", provider: "anthropic", last4: "CDEF", agents: 0, base_url: null } }, 201);
      if (method === "POST" && path.endsWith("/agents")) return json({}, 201);
      return undefined;
    },
  });
}

async function toKeyStep(name = "Helper") {
  fireEvent.change(await screen.findByLabelText("Name"), { target: { value: name } });
  fireEvent.click(screen.getByRole("button", { name: "Next: connect your key" }));
  await screen.findByRole("heading", { name: "Connect your key" });
}

const addButton = () => screen.getByRole("button", { name: /^(Add Helper to Studio|Testing your key…)$/ });

describe("the agent wizard on the person's own key", () => {
  it("keeps Add disabled for a short key, then tests the key and adds the agent on it with the cap in cents", async () => {
    const calls = open();
    await toKeyStep();
    const key = screen.getByLabelText("Paste your key");
    fireEvent.change(key, { target: { value: " sk-ant-" } });
    expect(addButton()).toHaveProperty("disabled", true);
    fireEvent.change(key, { target: { value: "sk-ant-api03-CDEF" } });
    fireEvent.change(screen.getByLabelText("Stop Helper if it spends more than (optional)"), { target: { value: "$20 a month" } });
    fireEvent.click(addButton());
    await screen.findByText("/p/ab12cd34-studio/chat");
    const posts = calls.filter((c) => c.method === "POST");
    expect(posts.map((c) => c.path)).toEqual(["/keys", "/projects/ab12cd34/agents"]);
    expect(posts[0]!.body).toEqual({ provider: "anthropic", key: "sk-ant-api03-CDEF" });
    expect(posts[1]!.body).toEqual({ name: "Helper", face: 0, private_message_limit: 5, key_id: "k-new", spend_cap_cents: 2000 });
  });

  it("posts the agent directly on a key already added, without testing one", async () => {
    const calls = open([existingKey]);
    await toKeyStep();
    fireEvent.click(await screen.findByLabelText("Anthropic ending WXYZ"));
    expect(screen.queryByLabelText("Paste your key")).toBeNull();
    fireEvent.click(addButton());
    await screen.findByText("/p/ab12cd34-studio/chat");
    const posts = calls.filter((c) => c.method === "POST");
    expect(posts.map((c) => [c.path, (c.body as { key_id?: string }).key_id])).toEqual([["/projects/ab12cd34/agents", "k-old"]]);
  });

  it("refuses a spend cap that is no amount with a sentence, instead of sending no cap", async () => {
    const calls = open([existingKey]);
    await toKeyStep();
    fireEvent.click(await screen.findByLabelText("Anthropic ending WXYZ"));
    fireEvent.change(screen.getByLabelText("Stop Helper if it spends more than (optional)"), { target: { value: "20.5.3" } });
    expect(screen.getByText("Write the limit as one amount in dollars, such as 20 or 12.50.")).toBeTruthy();
    expect(addButton()).toHaveProperty("disabled", true);
    expect(calls.some((c) => c.method === "POST")).toBe(false);
  });

  it("keeps a tested key when adding the agent fails, so trying again does not test it twice", async () => {
    let agentTries = 0;
    const calls = open([], (method, path) => (method === "POST" && path.endsWith("/agents") && agentTries++ === 0 ? failure(409, "conflict", "There is already an agent called Helper here. Choose another name.") : undefined));
    await toKeyStep();
    fireEvent.change(screen.getByLabelText("Paste your key"), { target: { value: "sk-ant-api03-CDEF" } });
    fireEvent.click(addButton());
    await screen.findByText("There is already an agent called Helper here. Choose another name.");
    fireEvent.click(addButton());
    await screen.findByText("/p/ab12cd34-studio/chat");
    expect(calls.filter((c) => c.method === "POST").map((c) => c.path)).toEqual(["/keys", "/projects/ab12cd34/agents", "/projects/ab12cd34/agents"]);
  });

  it("marks the key field for redaction, hidden and shown", async () => {
    open();
    await toKeyStep();
    const key = screen.getByLabelText("Paste your key");
    expect([key.getAttribute("type"), key.hasAttribute("data-feedback-redact")]).toEqual(["password", true]);
    fireEvent.click(screen.getByLabelText("Show the key"));
    expect([key.getAttribute("type"), key.hasAttribute("data-feedback-redact")]).toEqual(["text", true]);
  });
});

describe("the wizard's first step", () => {
  it("refuses the reserved name and offers plans where the service's AI is not included", async () => {
    renderScreen("/p/ab12cd34-studio/agents/new", <NewAgentWizard />, {
      view: { ...studioView, project: { ...studioView.project, plan: "free" } },
      routes: (method, path) =>
        method === "GET" && path.endsWith("/agents") ? json({ agents: [], plan: "free", vorpin_agents: { switched_on: true, pro: false, paid: false, free: null, credits: null } }) : undefined,
    });
    fireEvent.change(await screen.findByLabelText("Name"), { target: { value: "vorBot" } });
    expect(screen.getByText("VorBot is reserved for Vorpin. Choose a different bot name.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Next: connect your key" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByLabelText(/Use a Vorpin agent/));
    await waitFor(() => expect(screen.getByText("Vorpin agents come with Basic and Pro.")).toBeTruthy());
    expect(screen.getByRole("link", { name: "See plans" }).getAttribute("href")).toBe("/p/ab12cd34-studio/upgrade?plan=pro");
  });
});

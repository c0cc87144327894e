import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountsModule, fakeAccounts, me } from "../../app/signin/fakeAccounts.js";
import { renderScreen, studioView } from "../screenTestSupport.js";
import { failure, json } from "../testSupport.js";
import { SetupFlow } from "./SetupFlow.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
});
afterEach(cleanup);

const where = () => screen.getByTestId("where");

function addAddresses(...addresses: string[]) {
  for (const address of addresses) {
    const field = screen.getByPlaceholderText("Add an email");
    fireEvent.change(field, { target: { value: address } });
    fireEvent.keyDown(field, { key: "Enter" });
  }
}

describe("the setup flow's team step", () => {
  it("invites each address, keeps the ones that failed with the reason, and finishes at the home once all went out", async () => {
    let refuseBo = true;
    let cyOffline = true;
    const calls = renderScreen("/p/ab12cd34-studio/setup?step=team", <SetupFlow />, {
      routes: (method, path, body) => {
        if (method !== "POST" || path !== "/projects/ab12cd34/invites") return undefined;
        const email = (body as { email: string }).email;
        if (email === "bo@vorpin.test" && refuseBo) return failure(409, "already_invited", "Bo is already invited.");
        if (email === "cy@vorpin.test" && cyOffline) return "offline";
        return json({ email_sent: true }, 201);
      },
    });
    await screen.findByRole("heading", { name: "Who are you making Studio with?" });
    expect(screen.getByRole("button", { name: "Skip for now" })).toBeTruthy();
    addAddresses("al@vorpin.test", "bo@vorpin.test", "dee@vorpin.test");
    fireEvent.click(screen.getByRole("button", { name: "Invite and finish" }));

    await screen.findByText("bo@vorpin.test: Bo is already invited.");
    await screen.findByText("2 invites are on their way.");
    expect(screen.getAllByRole("button", { name: /^Remove / }).map((b) => b.getAttribute("aria-label"))).toEqual(["Remove bo@vorpin.test"]);
    expect(where().textContent).toBe("/p/ab12cd34-studio/setup?step=team");
    expect(screen.getByRole("button", { name: "Skip invites" })).toBeTruthy();

    // No answer at all says so, beside the address.
    addAddresses("cy@vorpin.test");
    refuseBo = false;
    fireEvent.click(screen.getByRole("button", { name: "Invite and finish" }));
    await screen.findByText("cy@vorpin.test: We couldn't reach Vorpin. Check your connection and try again.");
    await screen.findByText("The invite is on its way.");

    cyOffline = false;
    fireEvent.click(screen.getByRole("button", { name: "Invite and finish" }));
    await waitFor(() => expect(where().textContent).toBe("/p/ab12cd34-studio/home"));
    expect(where().dataset.how).toBe("REPLACE");
    expect(calls.filter((c) => c.method === "POST").map((c) => (c.body as { email: string }).email)).toEqual([
      "al@vorpin.test", "bo@vorpin.test", "dee@vorpin.test", "bo@vorpin.test", "cy@vorpin.test", "cy@vorpin.test",
    ]);
  });

  it("finishes when the shared link's sheet closes, and stays with the reason when no link could be made", async () => {
    let broken = true;
    renderScreen("/p/ab12cd34-studio/setup?step=team", <SetupFlow />, {
      routes: (method, path) => {
        if (method !== "POST" || path !== "/projects/ab12cd34/invites/link") return undefined;
        return broken ? failure(403, "forbidden", "Only managers can make links.") : json({ url: "https://app.vorpin.test/invite/tok" }, 201);
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Get a link to share" }));
    await screen.findByText("Only managers can make links.");
    expect(where().textContent).toBe("/p/ab12cd34-studio/setup?step=team");
    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Get a link to share" }));
    const sheet = await screen.findByRole("dialog", { name: "Invite someone to Studio" });
    expect(sheet.textContent).toContain("ends in 7 days");
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    await waitFor(() => expect(where().textContent).toBe("/p/ab12cd34-studio/home"));
  });

  const freeView = { ...studioView, project: { ...studioView.project, plan: "free" as const }, member_count: 1, team_limit: 3 };
  const peopleAnswer = (teamCount: number) => (method: string, path: string) =>
    method === "GET" && path === "/projects/ab12cd34/people" ? json({ members: [], availability: [], invites: [], requests: [], team_count: teamCount, team_limit: 3 }) : undefined;

  it("on Free offers only the 2 seats beside the owner, and says why the field went", async () => {
    renderScreen("/p/ab12cd34-studio/setup?step=team", <SetupFlow />, { view: freeView, routes: peopleAnswer(1) });
    await screen.findByRole("heading", { name: "Who are you making Studio with?" });
    addAddresses("al@vorpin.test", "bo@vorpin.test");
    expect(screen.queryByPlaceholderText("Add an email")).toBeNull();
    screen.getByText("That fills the team: 3 people on the Free plan, you included. Upgrade the plan from Team to invite more.");
    fireEvent.click(screen.getByRole("button", { name: "Remove bo@vorpin.test" }));
    expect(screen.getByPlaceholderText("Add an email")).toBeTruthy();
    expect(screen.queryByText(/That fills the team/)).toBeNull();
  });

  it("counts pending invitations, and offers neither addresses nor a link to a full team", async () => {
    renderScreen("/p/ab12cd34-studio/setup?step=team", <SetupFlow />, { view: freeView, routes: peopleAnswer(3) });
    await screen.findByText("The team is full: 3 of 3 people on the Free plan. Upgrade the plan from Team to invite more.");
    expect(screen.queryByPlaceholderText("Add an email")).toBeNull();
    expect(screen.getByRole("button", { name: "Get a link to share" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Skip for now" })).toHaveProperty("disabled", false);
  });
});

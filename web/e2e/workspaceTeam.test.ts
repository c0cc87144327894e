// Making a workspace, restricting a Space, inviting within the plan's limit and handing
// ownership over, in Chromium against the stand-in: what a person does on the screens,
// and what the stand-in then holds.
import { describe, expect, it } from "vitest";
import { until } from "./browser";
import { saveScreen } from "./screens";
import { signInSeed } from "./standInCalls";
import { signedInPage } from "./workspaceSignIn";
import { browser, control, requests, stack, useSignInSuite } from "./signInSuite";

// Each test changes the seed's team; each starts from it again.
useSignInSuite();

const mailTo = async (address: string) => (await control<{ mail: { subject: string; link: string }[] }>("GET", "/mail?to=" + encodeURIComponent(address))).mail;

describe("a new workspace and its Spaces", () => {
  it("goes from the welcome through the agent and team steps to the new workspace's home", async () => {
    const address = `maker-${crypto.randomUUID()}@vorpin.test`;
    const { context, page } = await signedInPage(stack, browser, address, "/");
    try {
      await page.waitForURL((url) => url.pathname === "/new" && url.search === "?welcome=1", { timeout: 30_000 });
      await page.getByRole("heading", { name: "Start a workspace" }).waitFor();
      await page.getByLabel("What are you making?").fill("Moon Base");
      await page.getByRole("button", { name: "Next: your agent" }).click();
      await page.waitForURL((url) => /^\/p\/[0-9a-f]{8}-moon-base\/setup$/.test(url.pathname) && url.search === "?step=agent", { timeout: 30_000 });
      await page.getByText("Step 2 of 3 · Your agent").waitFor();
      await saveScreen(page, "setup-agent");
      await page.getByRole("button", { name: "Skip for now" }).click();
      await page.getByRole("heading", { name: "Who are you making Moon Base with?" }).waitFor({ timeout: 30_000 });
      await saveScreen(page, "setup-team");
      // Free holds 3 people with the owner: the step takes two addresses, says why, and both invites go out.
      for (const friend of ["ana@vorpin.test", "ben@vorpin.test"]) {
        await page.getByPlaceholder("Add an email").fill(friend);
        await page.getByPlaceholder("Add an email").press("Enter");
      }
      await page.getByText("That fills the team: 3 people on the Free plan, you included. Upgrade the plan from Team to invite more.").waitFor();
      expect(await page.getByPlaceholder("Add an email").count()).toBe(0);
      for (const size of [{ width: 1280, height: 840 }, { width: 800, height: 600 }]) {
        await page.setViewportSize(size);
        await saveScreen(page, "setup-team-full");
      }
      await page.setViewportSize({ width: 1280, height: 840 });
      await page.getByRole("button", { name: "Invite and finish" }).click();
      await page.getByText("2 invites are on their way.").waitFor({ timeout: 30_000 });
      await page.waitForURL((url) => /^\/p\/[0-9a-f]{8}-moon-base\/home$/.test(url.pathname), { timeout: 30_000 });
      const invited = (await requests(new URL(page.url()).pathname.replace(/^\/p\/([0-9a-f]{8}).*$/, "/projects/$1/invites"))).filter((r) => r.method === "POST");
      expect(invited.map((r) => r.status)).toEqual([201, 201]);
      await page.getByText("A clean slate. Add a task, or ask an agent to start the list for you.").waitFor({ timeout: 30_000 });
      const made = (await requests("/projects")).filter((r) => r.method === "POST");
      expect(made).toHaveLength(1);
      expect(made[0]!.body).toMatchObject({ name: "Moon Base", main_space_name: "Main", visibility: "private", invites: [] });
    } finally {
      await context.close();
    }
  });

  it("keeps a restricted Space out of an outsider's list, and its address gets the gate's answer", async () => {
    const seed = await control<{ spaces: { key: string; id: string }[] }>("GET", "/seed");
    const payroll = seed.spaces.find((s) => s.key === "studio/payroll")!.id;
    // Adam is an admin of the Studio without a grant on Payroll.
    const { context, page } = await signedInPage(stack, browser, "adam@vorpin.test", "/p/5eed0a01/spaces");
    try {
      await page.getByRole("heading", { name: "Spaces", exact: true }).waitFor({ timeout: 30_000 });
      await page.getByRole("link", { name: "Launch", exact: true }).waitFor();
      expect(await page.getByRole("link", { name: "Payroll", exact: true }).count()).toBe(0);
      await page.goto(`${stack.webOrigin}/p/5eed0a01/home?scope=${payroll}`);
      await page.getByRole("heading", { name: "We couldn't find that workspace" }).waitFor({ timeout: 30_000 });
      await page.getByText("It may have been deleted, made private, or the link is wrong. Ask the owner if you're meant to be on it.").waitFor();
    } finally {
      await context.close();
    }
  });
});

describe("inviting within the team's limit", () => {
  it("offers the upgrade on Free at its limit and sends no invite", async () => {
    // Open Garden is free: Omar, Mina and one open link fill its three seats.
    const { context, page } = await signedInPage(stack, browser, "omar@vorpin.test", "/p/5eed0b02/people");
    try {
      await page.getByText("3 of 3 people on the Free plan").waitFor({ timeout: 30_000 });
      await page.getByLabel("Their email").fill("newcomer@vorpin.test");
      await page.getByRole("button", { name: "Send invite" }).click();
      const offer = page.getByRole("dialog", { name: "newcomer@vorpin.test would make 4" });
      await offer.waitFor();
      await offer.getByRole("button", { name: "Upgrade to Basic and invite newcomer@vorpin.test" }).waitFor();
      await saveScreen(page, "upgrade-offer");
      expect((await requests("/projects/5eed0b02/invites*")).filter((r) => r.method === "POST")).toEqual([]);
      expect(await mailTo("newcomer@vorpin.test")).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it("mails an invite on a paid plan whose link adds the person once", async () => {
    const address = `joiner-${crypto.randomUUID()}@vorpin.test`;
    const owner = await signedInPage(stack, browser, "olivia@vorpin.test", "/p/5eed0a01/people");
    try {
      await owner.page.getByText("6 of 25 people on the Pro plan").waitFor({ timeout: 30_000 });
      await owner.page.getByLabel("Their email").fill(address);
      await owner.page.getByRole("button", { name: "Send invite" }).click();
      await owner.page.getByText("Invite sent to " + address + ".").waitFor({ timeout: 30_000 });
      await owner.page.getByText("7 of 25 people on the Pro plan").waitFor({ timeout: 30_000 });
    } finally {
      await owner.context.close();
    }
    const [mail] = await until("the invite mail", async () => (await mailTo(address)).length > 0 && mailTo(address));
    expect(mail!.subject).toBe("Olivia Hart invited you to Harbor Lights Studio on Vorpin");
    const invitePath = new URL(mail!.link).pathname;

    const joiner = await signedInPage(stack, browser, address, invitePath);
    try {
      await joiner.page.getByRole("button", { name: "Join Harbor Lights Studio" }).click({ timeout: 30_000 });
      await joiner.page.waitForURL((url) => url.pathname.startsWith("/p/5eed0a01-harbor-lights-studio/"), { timeout: 30_000 });
      // The same link again: already a member, and nothing is used or added twice.
      await joiner.page.goto(stack.webOrigin + invitePath);
      await joiner.page.getByText(/not been used up/).waitFor({ timeout: 30_000 });
    } finally {
      await joiner.context.close();
    }
    const olivia = await signInSeed(stack.service, { email: "olivia@vorpin.test", password: "demo-olivia-pass" });
    const team = (await (await fetch(`${stack.service.apiOrigin}/api/v1/projects/5eed0a01/people`, { headers: { Authorization: "Bearer " + olivia.token } })).json()) as
      { members: { kind: string }[]; team_count: number };
    // Five seeded people and the one who joined; the mailed invitation no longer holds a seat.
    expect(team.members.filter((m) => m.kind === "person")).toHaveLength(6);
    expect(team.team_count).toBe(7);
  });
});

describe("handing ownership over", () => {
  it("makes Mina the owner and Olivia a co-owner, who can no longer delete the workspace", async () => {
    const owner = await signedInPage(stack, browser, "olivia@vorpin.test", "/p/5eed0a01/people");
    try {
      await owner.page.getByRole("button", { name: "Hand over ownership" }).click({ timeout: 30_000 });
      const dialog = owner.page.getByRole("alertdialog", { name: "Hand over ownership?" });
      await dialog.getByLabel("New owner").selectOption({ label: "Mina Sol (Member)" });
      await dialog.getByRole("button", { name: "Offer ownership" }).click();
      await owner.page.getByText("Ownership has been offered to Mina Sol. Nothing changes until they accept.").waitFor({ timeout: 30_000 });
    } finally {
      await owner.context.close();
    }

    const mina = await signedInPage(stack, browser, "mina@vorpin.test", "/p/5eed0a01/home");
    try {
      await mina.page.getByText(/^Olivia Hart wants to hand Harbor Lights Studio over to you\./).waitFor({ timeout: 30_000 });
      await saveScreen(mina.page, "handover-banner");
      await mina.page.getByRole("button", { name: "Accept ownership" }).click();
      await mina.page.getByText("You now own Harbor Lights Studio.").waitFor({ timeout: 30_000 });
    } finally {
      await mina.context.close();
    }

    const after = await signedInPage(stack, browser, "olivia@vorpin.test", "/p/5eed0a01/people");
    try {
      await after.page.getByText("Olivia Hart (you)").waitFor({ timeout: 30_000 });
      // A co-owner may change their own role, so theirs is a choice now; Mina's, the owner's, is not.
      expect(await after.page.getByRole("combobox", { name: "Role of Olivia Hart" }).inputValue()).toBe("co-owner");
      expect(await after.page.getByRole("combobox", { name: "Role of Mina Sol" }).count()).toBe(0);
      expect(await after.page.getByRole("button", { name: "Leave workspace" }).count()).toBe(1);
      await after.page.goto(stack.webOrigin + "/p/5eed0a01/settings?tab=data");
      await after.page.getByText("Only the owner can delete the workspace or hand it over.").waitFor({ timeout: 30_000 });
      expect(await after.page.getByRole("button", { name: "Delete workspace" }).count()).toBe(0);
    } finally {
      await after.context.close();
    }
    const olivia = await signInSeed(stack.service, { email: "olivia@vorpin.test", password: "demo-olivia-pass" });
    const refused = await fetch(`${stack.service.apiOrigin}/api/v1/projects/5eed0a01`, { method: "DELETE", headers: { Authorization: "Bearer " + olivia.token } });
    expect(refused.status).toBe(403);
    const view = (await (await fetch(`${stack.service.apiOrigin}/api/v1/projects/5eed0a01`, { headers: { Authorization: "Bearer " + olivia.token } })).json()) as { role: string };
    expect(view.role).toBe("co-owner");
  });
});

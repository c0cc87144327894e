// Adding an agent on the person's own key, and the home's overview under a burst of
// task events, in Chromium against the stand-in.
import type { Response } from "playwright-core";
import { describe, expect, it } from "vitest";
import { until } from "./browser";
import { saveScreen } from "./screens";
import { signInSeed } from "./standInCalls";
import { signedInPage } from "./workspaceSignIn";
import { browser, control, requests, stack, useSignInSuite } from "./signInSuite";

useSignInSuite();

const STUDIO = "/p/5eed0a01-harbor-lights-studio";
const KEY = "sk-ant-api03-e2e-" + "Q7w9".repeat(6);

describe("the agent wizard on the person's own key", () => {
  it("keeps Add disabled for a short key, makes the key and then the agent on it with the cap in cents, and opens the chat", async () => {
    const { context, page } = await signedInPage(stack, browser, "mina@vorpin.test", STUDIO + "/agents/new");
    // Every answer to a GET the page makes, to look for the key's text afterwards.
    const answers: Promise<string>[] = [];
    page.on("response", (response: Response) => {
      if (response.request().method() === "GET" && response.url().startsWith(stack.service.apiOrigin)) answers.push(response.text().catch(() => ""));
    });
    try {
      await page.getByRole("heading", { name: "Add an agent to Harbor Lights Studio" }).waitFor({ timeout: 30_000 });
      await page.getByLabel("Name").fill("Scribe Bot!");
      expect(await page.getByLabel("Name").inputValue()).toBe("ScribeBot");
      await page.getByRole("radio", { name: "Blueberry face, sleepy" }).click();
      await page.getByRole("button", { name: "Next: connect your key" }).click();
      await page.getByRole("heading", { name: "Connect your key" }).waitFor();

      const key = page.getByLabel("Paste your key");
      const add = page.getByRole("button", { name: "Add ScribeBot to Harbor Lights Studio" });
      await key.fill("sk-ant-");
      expect(await add.isDisabled()).toBe(true);
      await key.fill(KEY);
      await page.getByLabel("Show the key").check();
      expect(await key.getAttribute("data-feedback-redact")).toBe("");
      await page.getByLabel("Stop ScribeBot if it spends more than (optional)").fill("$20 a month");
      await saveScreen(page, "agent-wizard-key-filled");
      expect(await add.isDisabled()).toBe(false);
      await add.click();
      await page.waitForURL((url) => url.pathname === STUDIO + "/chat", { timeout: 30_000 });

      const posted = [...(await requests("/keys")), ...(await requests("/projects/5eed0a01/agents"))].filter((r) => r.method === "POST").sort((a, b) => a.seq - b.seq);
      expect(posted.map((r) => [r.path, r.status])).toEqual([
        ["/api/v1/keys", 201],
        ["/api/v1/projects/5eed0a01/agents", 201],
      ]);
      // The log keeps the key only as a fingerprint.
      expect(JSON.stringify(posted[0]!.body)).not.toContain("Q7w9");
      const mina = await signInSeed(stack.service, { email: "mina@vorpin.test", password: "demo-mina-pass" });
      const get = async (path: string) => (await fetch(stack.service.apiOrigin + "/api/v1" + path, { headers: { Authorization: "Bearer " + mina.token } })).text();
      const keys = JSON.parse(await get("/keys")) as { keys: { id: string; last4: string }[] };
      expect(keys.keys).toHaveLength(1);
      expect(keys.keys[0]!.last4).toBe(KEY.slice(-4));
      expect(posted[1]!.body).toEqual({ name: "ScribeBot", face: 3, private_message_limit: 5, key_id: keys.keys[0]!.id, spend_cap_cents: 2000 });

      const agents = JSON.parse(await get("/projects/5eed0a01/agents")) as { agents: { agent: { id: string; name: string } }[] };
      const scribe = agents.agents.find((a) => a.agent.name === "ScribeBot")!;
      const reads = [await get("/keys"), await get("/projects/5eed0a01/agents"), await get(`/agents/${scribe.agent.id}/activity`), ...(await Promise.all(answers))];
      for (const text of reads) expect(text).not.toContain(KEY.slice(0, -4));
    } finally {
      await context.close();
    }
  });
});

describe("the workspace home", () => {
  it("reloads its overview once, shortly after a burst of task events", async () => {
    const { context, page } = await signedInPage(stack, browser, "olivia@vorpin.test", STUDIO + "/home");
    try {
      await page.getByText("1 task is late and 1 due this week.").waitFor({ timeout: 30_000 });
      // The socket hears the workspace once the home is up.
      await until("the socket", async () => (await control<{ sockets: unknown[] }>("GET", "/realtime/sockets?person=olivia")).sockets.length > 0);
      await page.waitForTimeout(1500);
      const studio = (await control<{ workspaces: { key: string; id: string }[] }>("GET", "/seed")).workspaces.find((w) => w.key === "studio")!.id;
      const before = (await requests("/projects/5eed0a01/overview")).length;
      for (let i = 0; i < 12; i++) {
        await control("POST", "/realtime/emit", { workspace: "studio", frame: { type: i % 3 ? "task.changed" : "tasks.reload", project_id: studio } });
      }
      await page.waitForTimeout(4000);
      expect((await requests("/projects/5eed0a01/overview")).length - before).toBe(1);
    } finally {
      await context.close();
    }
  });
});


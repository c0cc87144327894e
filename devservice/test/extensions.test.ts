// Skills, tool servers, plugins and connectors on the stand-in, with a real MCP tool
// server of the test's own and the provider pages played by the stand-in.
import { strToU8, zipSync } from "fflate";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { startTestToolServer, TEST_SKILL, type TestToolServer } from "../src/tools/testToolServer.js";
import { guardedLookup, privateAddress, TrustedOrigins } from "../src/outside/address.js";
import { api, control, signInAll, startTestService, waitFor } from "./helpers.js";

let service: DevService;
let tools: TestToolServer;
let tokens: Map<string, string>;
const WEB = "http://127.0.0.1:5173";

beforeAll(async () => {
  tools = await startTestToolServer({ token: "tool-token-7Q2x" });
  service = await startTestService();
  tokens = await signInAll(service);
});
afterAll(async () => {
  await service?.stop();
  await tools?.stop();
});
beforeEach(async () => {
  await control(service, "POST", "/reset");
  tokens = await signInAll(service);
  await control(service, "PUT", "/extensions/trusted-origins", { origins: [tools.origin] });
  tools.failing(false);
});

const as = (who: string, path: string, method = "GET", body?: unknown, headers: Record<string, string> = { Origin: WEB }) =>
  api(service, path, { token: tokens.get(who)!, method, body, headers });

/** Plays the person at the provider's page: opens it and presses allow (or cancel). */
async function atProvider(url: string, choice: "allow" | "deny", fields: Record<string, string> = {}): Promise<URL> {
  const shown = await fetch(url);
  expect(shown.status).toBe(200);
  const u = new URL(url);
  const form = new URLSearchParams({ state: u.searchParams.get("state")!, choice, ...fields });
  const answer = await fetch(u.origin + u.pathname, { method: "POST", body: form, headers: { "Content-Type": "application/x-www-form-urlencoded" }, redirect: "manual" });
  expect(answer.status).toBe(303);
  return new URL(answer.headers.get("location")!);
}

describe("skills", () => {
  it("reads the front matter, names a text without one after what was given, and keeps the limits", async () => {
    const added = await as("adam", "/projects/5eed0a01/skills", "POST", { kind: "text", text: "---\nname: weekly-report\ndescription: \"Writes the weekly report\"\n---\n# Weekly\nDo it." });
    expect(added.status).toBe(201);
    expect(added.body.skill).toMatchObject({ name: "weekly-report", description: "Writes the weekly report", source: "paste", enabled: true, file_count: 0 });
    const named = await as("adam", "/projects/5eed0a01/skills", "POST", { kind: "text", text: "Just notes.", name: "notes", source: "file" });
    expect(named.body.skill).toMatchObject({ name: "notes", source: "file" });
    const opened = await as("mina", `/skills/${added.body.skill.id}`);
    expect(opened.body.skill).toEqual({ name: "weekly-report", body: "# Weekly\nDo it.", files: {} });

    const cases: [string, unknown, number][] = [
      ["no name anywhere", { kind: "text", text: "No header here." }, 400],
      ["instructions over 100 KB", { kind: "text", text: "---\nname: big\n---\n" + "x".repeat(102_401) }, 400],
      ["the same name again", { kind: "text", text: "---\nname: notes\n---\nagain" }, 409],
      ["an unknown kind", { kind: "paste", text: "x" }, 400],
    ];
    for (const [, body, status] of cases) expect((await as("adam", "/projects/5eed0a01/skills", "POST", body)).status).toBe(status);
    expect((await as("mina", "/projects/5eed0a01/skills", "POST", { kind: "text", text: "x", name: "mine" })).status).toBe(403);
    expect((await as("victor", "/projects/5eed0a01/skills")).body.skills.map((s: { name: string }) => s.name)).toEqual(["notes", "weekly-report"]);

    expect((await as("mina", `/skills/${named.body.skill.id}`, "PATCH", { enabled: false })).status).toBe(403);
    expect((await as("cass", `/skills/${named.body.skill.id}`, "PATCH", { enabled: false })).body.skill.enabled).toBe(false);
    expect((await as("cass", `/skills/${named.body.skill.id}`, "DELETE")).status).toBe(204);
    // Outside the workspace a skill does not exist.
    expect((await as("omar", `/skills/${added.body.skill.id}`)).status).toBe(404);
  });

  it("takes a 3 MB .zip with text files and refuses one that unpacks past the limits whatever it declares", async () => {
    // Stored (not compressed) text, so the archive itself is about 3 MB.
    const files: Record<string, Uint8Array> = { "report/SKILL.md": strToU8("---\nname: big-zip\ndescription: Many files\n---\nRead the notes.") };
    let seed = 7;
    for (let i = 0; i < 19; i++) {
      let text = "";
      while (text.length < 160_000) {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        text += seed.toString(36);
      }
      files[`report/notes-${i}.txt`] = strToU8(text);
    }
    const zip = zipSync(files, { level: 0 });
    expect(zip.length).toBeGreaterThan(3_000_000);
    expect(zip.length).toBeLessThanOrEqual(3_145_728);
    const added = await as("adam", "/projects/5eed0a01/skills", "POST", { kind: "zip", zip: Buffer.from(zip).toString("base64") });
    expect(added.status).toBe(201);
    expect(added.body.skill).toMatchObject({ name: "big-zip", file_count: 19, source: "file" });

    // One entry of zeros: tiny compressed, 6 MB unpacked; and 21 files beside SKILL.md.
    const bomb = zipSync({ "SKILL.md": strToU8("---\nname: bomb\n---\nx"), "fill.txt": new Uint8Array(6_000_000).fill(97) }, { level: 9 });
    expect(bomb.length).toBeLessThan(100_000);
    const many = zipSync(Object.fromEntries([["SKILL.md", strToU8("---\nname: many\n---\nx")], ...Array.from({ length: 21 }, (_, i) => [`f${i}.md`, strToU8("x")])]));
    const binary = zipSync({ "SKILL.md": strToU8("---\nname: bin\n---\nx"), "pic.png": new Uint8Array([0x89, 0x50, 0, 0xff, 0xfe]) });
    for (const z of [bomb, many, binary]) {
      const refused = await as("adam", "/projects/5eed0a01/skills", "POST", { kind: "zip", zip: Buffer.from(z).toString("base64") });
      expect(refused.status).toBe(400);
      expect(refused.body.code).toBe("skill_refused");
    }
    expect((await as("adam", "/projects/5eed0a01/skills")).body.skills).toHaveLength(1);
  });

  it("adds a skill from an address, and refuses private, http and user-information addresses", async () => {
    const added = await as("adam", "/projects/5eed0a01/skills", "POST", { kind: "url", url: tools.skillUrl });
    expect(added.status).toBe(201);
    expect(added.body.skill).toMatchObject({ name: "release-notes", source: "url" });
    expect((await as("adam", `/skills/${added.body.skill.id}`)).body.skill.body).toBe(TEST_SKILL.slice(TEST_SKILL.indexOf("# Release")));
    // Without the test's own setting, the same loopback address is refused.
    await control(service, "PUT", "/extensions/trusted-origins", { origins: [] });
    for (const url of [tools.skillUrl, "https://127.0.0.1/SKILL.md", "https://10.0.0.1/SKILL.md", "https://[::1]/x", "https://169.254.169.254/latest", "http://example.com/SKILL.md", "https://me:pw@example.com/SKILL.md", "https://localhost/x"]) {
      const refused = await as("adam", "/projects/5eed0a01/skills", "POST", { kind: "url", url });
      expect([url, refused.status, refused.body.code]).toEqual([url, 400, "address_not_allowed"]);
    }
  });

  it("knows which addresses are private", () => {
    const table: [string, boolean][] = [
      ["127.0.0.1", true], ["10.1.2.3", true], ["172.20.0.1", true], ["192.168.1.1", true], ["169.254.1.1", true], ["100.64.0.1", true],
      ["::1", true], ["fe80::1", true], ["fd00::1", true], ["::ffff:127.0.0.1", true], ["::ffff:7f00:1", true],
      ["93.184.216.34", false], ["2606:4700::1111", false], ["8.8.8.8", false],
    ];
    for (const [ip, expected] of table) expect([ip, privateAddress(ip)]).toEqual([ip, expected]);
  });

  it("refuses a name that resolves to a private address when connecting, unless a test trusts it", async () => {
    const resolve = (trusted: string[]) => new Promise<string>((done) =>
      guardedLookup(new TrustedOrigins(trusted))("localhost", { all: false }, (error, address) => done(error ? String((error as NodeJS.ErrnoException).code) : String(address))));
    expect(await resolve([])).toBe("EADDRNOTPUBLIC");
    expect(await resolve(["https://localhost:8443"])).toMatch(/^(127\.0\.0\.1|::1)$/);
  });
});

describe("tool servers", () => {
  it("lists a server's real tools with only the read-only one on, keeps switches, asks again and keeps a failure", async () => {
    const connected = await as("adam", "/projects/5eed0a01/mcp", "POST", { name: "Notes", url: tools.url, token: "tool-token-7Q2x" });
    expect(connected.status).toBe(201);
    expect(connected.body.server).toMatchObject({ name: "Notes", enabled: true, last4: "7Q2x", last_error: null });
    expect(connected.body.server.tools).toEqual([
      { name: "read_notes", description: "Reads the team's notes.", read_only: true, enabled: true },
      { name: "write_note", description: "Adds a note for the team.", read_only: false, enabled: false },
    ]);
    expect(tools.tokens().at(-1)).toBe("tool-token-7Q2x");
    expect(JSON.stringify((await as("mina", "/projects/5eed0a01/mcp")).body)).not.toContain("tool-token");
    const id = connected.body.server.id as string;

    expect((await as("mina", `/mcp/${id}`, "PATCH", { tools: { write_note: true } })).status).toBe(403);
    await as("adam", `/mcp/${id}`, "PATCH", { tools: { write_note: true } });
    tools.rename("read_notes", "read_all_notes");
    const again = await as("adam", `/mcp/${id}/refresh`, "POST");
    expect(again.body.server.tools.map((t: { name: string; enabled: boolean }) => [t.name, t.enabled])).toEqual([["read_all_notes", true], ["write_note", true]]);

    tools.failing(true);
    expect((await as("adam", `/mcp/${id}/refresh`, "POST")).status).toBe(502);
    const listed = (await as("mina", "/projects/5eed0a01/mcp")).body.servers[0];
    expect(listed.last_error).toMatch(/\S/);
    expect(listed.tools).toHaveLength(2);
    expect((await as("adam", `/mcp/${id}`, "DELETE")).status).toBe(204);
  });

  it("refuses a server it cannot use, a wrong token, and private or plain addresses", async () => {
    expect((await as("adam", "/projects/5eed0a01/mcp", "POST", { name: "Notes", url: tools.url, token: "wrong-token" })).status).toBe(400);
    await control(service, "PUT", "/extensions/trusted-origins", { origins: [] });
    for (const url of [tools.url, "https://10.0.0.1/", "http://tools.example.com/mcp", "https://127.0.0.1:8443/mcp"]) {
      const refused = await as("adam", "/projects/5eed0a01/mcp", "POST", { name: "X", url });
      expect([url, refused.status, refused.body.code]).toEqual([url, 400, "address_not_allowed"]);
    }
    expect((await as("adam", "/projects/5eed0a01/mcp", "POST", { name: "A name that is far too long", url: "https://tools.example.com/mcp" })).status).toBe(400);
  });
});

describe("plugins", () => {
  const manifest = (url: string) => ({
    skills: [{ name: "weekly-report", description: "Writes the weekly status report", body: "# Weekly report\n\nSummarise." }],
    mcp_servers: [{ name: "Notes", url, needs_token: true }],
    connectors: ["github"],
  });

  it("are reviewed before they are listed, install with their tokens, and a paid one is bought first", async () => {
    await control(service, "PUT", "/extensions/trusted-origins", { origins: [tools.origin] });
    const base = { name: "Team Reports", tagline: "Weekly reports", description: "Makes *reports*.", version: "1.0.0", price_cents: 0 };
    const refusals: [unknown, number][] = [
      [{ ...base, manifest: { skills: [], mcp_servers: [{ name: "X", url: "http://plain.example.com", needs_token: false }] } }, 400],
      [{ ...base, manifest: { connectors: ["slack"] } }, 400],
      [{ ...base, price_cents: 50_001, manifest: {} }, 400],
      [{ ...base, price_cents: 10.5, manifest: {} }, 400],
    ];
    for (const [body, status] of refusals) expect((await as("sana", "/plugins", "POST", body)).status).toBe(status);

    // The test server is plain http on loopback: the published manifest names an https address, installed against the test one.
    const published = await as("sana", "/plugins", "POST", { ...base, manifest: manifest("https://tools.example.com/mcp") });
    expect(published.status).toBe(201);
    const slug = published.body.plugin.slug as string;
    expect((await as("adam", "/plugins")).body.plugins).toEqual([]);
    expect((await as("adam", `/plugins/${slug}`)).status).toBe(404);
    expect((await as("sana", `/plugins/${slug}`)).body.plugin).toMatchObject({ status: "pending", mine: true });
    await control(service, "POST", "/plugins/review", { slug, status: "approved" });
    const listed = (await as("adam", "/plugins?q=report")).body.plugins;
    expect(listed).toMatchObject([{ slug, price_cents: 0, skills: 1, servers: 1, connectors: 1, installs: 0 }]);
    const sheet = (await as("adam", `/plugins/${slug}`)).body;
    expect(sheet.adds.servers).toEqual([{ name: "Notes", url: "https://tools.example.com/mcp", note: null, needs_token: true }]);
    expect(sheet.manifest).toBeNull();

    expect((await as("adam", `/projects/5eed0a01/plugins/${slug}/install`, "POST", { tokens: {} })).status).toBe(400);
    expect((await as("mina", `/projects/5eed0a01/plugins/${slug}/install`, "POST", { tokens: { Notes: "t" } })).status).toBe(403);
    const installed = await as("adam", `/projects/5eed0a01/plugins/${slug}/install`, "POST", { tokens: { Notes: "tool-token-7Q2x" } });
    expect(installed.body).toMatchObject({ updated: false });
    expect((await as("adam", "/projects/5eed0a01/skills")).body.skills).toMatchObject([{ name: "weekly-report", source: "plugin" }]);
    // The listed address leads nowhere here: it is connected with its failure kept.
    const servers = await waitFor(async () => {
      const list = (await as("adam", "/projects/5eed0a01/mcp")).body.servers;
      return list[0]?.last_error ? list : undefined;
    }, "the plugin server's failure", 30_000);
    expect(servers).toMatchObject([{ name: "Notes", last4: "7Q2x" }]);
    expect((await as("adam", "/projects/5eed0a01/plugins")).body).toEqual({ installed: [{ plugin_id: published.body.plugin.id, slug, name: "Team Reports", version: "1.0.0", latest: "1.0.0" }], bought: [] });

    // An update is reviewed again; the installed version stays until reinstalled.
    await as("sana", `/plugins/${slug}`, "PUT", { ...base, version: "1.1.0", manifest: manifest("https://tools.example.com/mcp") });
    expect((await as("sana", "/plugins/mine")).body.plugins).toMatchObject([{ slug, version: "1.1.0", status: "pending" }]);
    await control(service, "POST", "/plugins/review", { slug, status: "approved" });
    expect((await as("adam", "/projects/5eed0a01/plugins")).body.installed[0]).toMatchObject({ version: "1.0.0", latest: "1.1.0" });
    expect((await as("adam", `/projects/5eed0a01/plugins/${slug}`, "DELETE")).status).toBe(204);
    expect((await as("adam", "/projects/5eed0a01/skills")).body.skills).toEqual([]);
    expect((await as("adam", "/projects/5eed0a01/mcp")).body.servers).toEqual([]);
  });

  it("is bought by the owner through the payment page, and the publisher's ledger counts 80 percent", async () => {
    const made = await as("sana", "/plugins", "POST", { name: "Paid Pack", tagline: "", description: "", version: "2.0.0", price_cents: 1250, manifest: { skills: [{ name: "pack", description: "", body: "x" }] } });
    const slug = made.body.plugin.slug as string;
    await control(service, "POST", "/plugins/review", { slug, status: "approved" });
    expect((await as("adam", `/projects/5eed0a01/plugins/${slug}/install`, "POST", {})).status).toBe(402);
    expect((await as("adam", `/projects/5eed0a01/plugins/${slug}/buy`, "POST")).status).toBe(403);
    const buy = await as("olivia", `/projects/5eed0a01/plugins/${slug}/buy`, "POST");
    const back = await atProvider(buy.body.url, "allow");
    expect(back.href).toBe(`${WEB}/p/5eed0a01/extensions?bought=1`);
    expect((await as("adam", "/projects/5eed0a01/plugins")).body.bought).toEqual([slug]);
    expect((await as("adam", `/projects/5eed0a01/plugins/${slug}/install`, "POST", {})).status).toBe(200);
    expect((await as("olivia", `/projects/5eed0a01/plugins/${slug}/buy`, "POST")).status).toBe(409);
    await control(service, "POST", "/plugins/payout", { person: "sana", cents: 500 });
    expect((await as("sana", "/plugins/mine")).body.ledger).toEqual({ sales: 1, owed_cents: 500, paid_cents: 500 });
  });
});

describe("connectors", () => {
  it("connects GitHub through the app page, finishing only for the person who started it", async () => {
    const start = await as("adam", "/projects/5eed0a01/connectors/github/start", "POST");
    // Where the page returns is kept with the hand-off: one named in the request is not followed.
    const back = await atProvider(start.body.url, "allow", { account: "adam", return_to: "https://evil.example/steal" });
    expect(back.origin + back.pathname).toBe(`${WEB}/connect/github`);
    const finish = { installation_id: back.searchParams.get("installation_id"), code: back.searchParams.get("code"), state: back.searchParams.get("state") };
    expect((await as("cass", "/connectors/github/finish", "POST", finish)).status).toBe(403);
    const done = await as("adam", "/connectors/github/finish", "POST", finish);
    expect(done.body).toEqual({ connector: { account: "adam" }, project: "5eed0a01" });
    // A state is used once.
    expect((await as("adam", "/connectors/github/finish", "POST", finish)).status).toBe(400);

    const other = await atProvider((await as("adam", "/projects/5eed0a01/connectors/github/start", "POST")).body.url, "allow", { account: "someone-elses-org" });
    const refused = await as("adam", "/connectors/github/finish", "POST", Object.fromEntries(["installation_id", "code", "state"].map((k) => [k, other.searchParams.get(k)])));
    expect([refused.status, refused.body.message]).toEqual([403, "GitHub did not show that account as yours, so it was not connected."]);
    const list = (await as("mina", "/projects/5eed0a01/connectors")).body;
    expect(list).toMatchObject({ github_app: true, connectors: [{ kind: "github", account: "adam", enabled: true, allow_writes: false }] });
  });

  it("signs drives in, refuses a denied sign-in, and lets only the person who connected OneDrive choose its folder", async () => {
    const google = await as("adam", "/oauth/google/start", "POST", { what: "drive", project: "5eed0a01" });
    const denied = await atProvider(google.body.url, "deny");
    expect(denied.searchParams.get("error")).toBe("access_denied");
    expect((await as("adam", "/projects/5eed0a01/connectors")).body.connectors).toEqual([]);

    const ms = await as("adam", "/oauth/microsoft/start", "POST", { what: "files", project: "5eed0a01" });
    const back = await atProvider(ms.body.url, "allow");
    const finished = await as("adam", "/oauth/microsoft/finish", "POST", { code: back.searchParams.get("code"), state: back.searchParams.get("state") });
    expect(finished.body.return_to).toBe("/p/5eed0a01/extensions?tab=connectors&connected=microsoft_files");
    const drive = (await as("adam", "/projects/5eed0a01/connectors")).body.connectors[0];
    expect(drive).toMatchObject({ kind: "microsoft_files", settings: {} });
    expect((await as("adam", `/connectors/${drive.id}/items`)).body.needs_folder).toBe(true);
    expect((await as("cass", `/connectors/${drive.id}/places`)).status).toBe(403);
    const top = (await as("adam", `/connectors/${drive.id}/places`)).body.places;
    expect(top.map((p: { name: string }) => p.name)).toEqual(["Documents", "Team Site"]);
    const site = top[1];
    const inside = (await as("adam", `/connectors/${drive.id}/places?drive=${site.drive_id}&item=${site.item_id}`)).body.places;
    expect(inside).toEqual([{ drive_id: site.drive_id, item_id: "ms-projects", name: "Projects" }]);
    expect((await as("cass", `/connectors/${drive.id}/folder`, "PUT", { drive_id: site.drive_id, item_id: "ms-projects", label: "Team Site" })).status).toBe(403);
    const chosen = await as("adam", `/connectors/${drive.id}/folder`, "PUT", { drive_id: site.drive_id, item_id: "ms-projects", label: "Team Site" });
    expect(chosen.body.connector.settings).toEqual({ folder: { name: "Projects" } });
    expect((await as("mina", `/connectors/${drive.id}/items`)).body.items.map((i: { name: string }) => i.name)).toEqual(["Brief.docx"]);
  });

  it("takes tokens and webhooks by their shape, seals them and switches what was asked", async () => {
    const cases: [string, unknown, number][] = [
      ["github", { token: "short", allow_writes: false }, 400],
      ["gitlab", { token: "glpat-abcdefghij", base_url: "https://10.0.0.5/gitlab", allow_writes: false }, 400],
      ["gitlab", { token: "glpat-abcdefghij", base_url: "https://user:pw@gitlab.example.com", allow_writes: false }, 400],
      ["slack", { token: "https://hooks.slack.co", events: [] }, 400],
      ["discord", { token: "https://example.com/api/webhooks/123456/abcdefghijklmnopqrstuvwxyz" }, 400],
      ["gitlab", { token: "glpat-abcdefghij", base_url: "https://gitlab.example.com/", allow_writes: true }, 201],
      ["slack", { token: "https://hooks.slack.com/services/T000/B000/XXXXXXXXXXXXabcd", events: ["tasks_new", "people"], allow_writes: false }, 201],
    ];
    for (const [kind, body, status] of cases) expect([kind, (await as("adam", `/projects/5eed0a01/connectors/${kind}`, "POST", body)).status]).toEqual([kind, status]);
    const list = (await as("mina", "/projects/5eed0a01/connectors")).body.connectors;
    expect(JSON.stringify(list)).not.toContain("glpat-abcdefghij");
    const slack = list.find((c: { kind: string }) => c.kind === "slack");
    expect(slack).toMatchObject({ last4: "abcd", settings: { events: ["tasks_new", "people"] } });
    expect((await as("mina", `/connectors/${slack.id}`, "PATCH", { enabled: false })).status).toBe(403);
    const patched = await as("adam", `/connectors/${slack.id}`, "PATCH", { events: ["meetings"] });
    expect(patched.body.connector.settings.events).toEqual(["meetings"]);
    expect((await as("adam", `/connectors/${slack.id}`, "DELETE")).status).toBe(204);
  });
});

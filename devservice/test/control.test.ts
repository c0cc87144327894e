import Database from "better-sqlite3";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { migrations } from "../src/migrations.js";
import { tokenFingerprint, type LoggedRequest } from "../src/requestLog.js";
import type { PushedEvent } from "../src/push.js";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, signIn, signUp, startTestService, waitFor } from "./helpers.js";

describe("test control", () => {
  let service: DevService;
  beforeAll(async () => {
    service = await startTestService();
  });
  afterAll(() => service?.stop());

  it("logs each request with method, path, query, headers, body and time, without the token", async () => {
    await control(service, "DELETE", "/requests");
    const token = await signIn(service, "cass");
    await api(service, "/projects/5eed0a01/conversations?section=chats&scope=main", { token, headers: { "X-Time-Zone": "Europe/Oslo" } });
    await api(service, "/me", { token, method: "PATCH", body: { work_style: "board" } });
    const log = (await control(service, "GET", "/requests")).body.requests as LoggedRequest[];
    expect(log).toHaveLength(2);
    expect(log[0]).toMatchObject({
      method: "GET",
      path: "/api/v1/projects/5eed0a01/conversations",
      query: { section: "chats", scope: "main" },
      time_zone: "Europe/Oslo",
      status: 200,
      body: null,
    });
    expect(Date.parse(log[0]!.time)).not.toBeNaN();
    expect(log[1]).toMatchObject({ method: "PATCH", path: "/api/v1/me", body: { work_style: "board" }, status: 200 });
    expect(log[1]!.headers["authorization"]).toBe(`Bearer sha256:${tokenFingerprint(token)}`);
    expect(JSON.stringify(log)).not.toContain(token);
    expect(log[0]!.person_id).toBe(log[1]!.person_id);

    const after = (await control(service, "GET", `/requests?after=${log[0]!.seq}`)).body.requests as LoggedRequest[];
    expect(after.map((r) => r.seq)).toEqual([log[1]!.seq]);
    expect((await control(service, "GET", "/requests?clear=1")).body.requests).toHaveLength(2);
    expect((await control(service, "GET", "/requests")).body.requests).toEqual([]);
  });

  it("queues pushed events per person and tells the hook", async () => {
    const ids = await seedIndex(service);
    const mina = ids.people.find((p) => p.key === "mina")!.id;
    const heard: PushedEvent[] = [];
    const off = service.push.onPush((e) => heard.push(e));
    const sent = await control(service, "POST", "/push", { person: "mina@vorpin.test", event: "message.created", data: { seq: 4 } });
    off();
    expect(sent.status).toBe(201);
    expect(heard).toEqual([expect.objectContaining({ person: mina, event: "message.created", data: { seq: 4 } })]);
    expect((await control(service, "GET", `/push?person=${mina}`)).body.events).toHaveLength(1);
    expect((await control(service, "GET", "/push?person=olivia")).body.events).toEqual([]);
    expect(service.push.take(mina).map((e) => e.event)).toEqual(["message.created"]);
    expect(service.push.list(mina)).toEqual([]);
    expect((await control(service, "POST", "/push", { person: "nobody", event: "x" })).status).toBe(404);
    expect((await control(service, "POST", "/push", { person: "mina" })).status).toBe(400);
  });

  it("reset empties the database and seeds it again, and forgets faults, log and pushes", async () => {
    const token = await signIn(service, "mina");
    expect((await api(service, "/me", { token, method: "PATCH", body: { name: "Renamed" } })).body.name).toBe("Renamed");
    const stranger = await signUp(service);
    const strangerBefore = (await api(service, "/me", { token: stranger.token })).body.id as string;
    await control(service, "POST", "/faults", { path: "/projects", status: 500 });
    await control(service, "POST", "/push", { person: "mina", event: "ping" });
    const seedBefore = await seedIndex(service);

    expect((await control(service, "POST", "/reset")).status).toBe(204);

    expect((await control(service, "GET", "/requests")).body.requests).toEqual([]);
    expect((await control(service, "GET", "/faults")).body.faults).toEqual([]);
    expect((await control(service, "GET", "/push")).body.events).toEqual([]);
    // The same sign-in still works and finds the seeded person again.
    const me = await api(service, "/me", { token });
    expect(me.body.name).toBe("Mina Sol");
    expect(me.body.id).not.toBe(seedBefore.people.find((p) => p.key === "mina")!.id);
    expect((await api(service, "/projects", { token })).status).toBe(200);
    const strangerAfter = await api(service, "/me", { token: stranger.token });
    expect(strangerAfter.status).toBe(200);
    expect(strangerAfter.body.id).not.toBe(strangerBefore);
  });
});

describe("data folder", () => {
  it("keeps the data across restarts and records the schema version", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "vorpin-devservice-data-"));
    try {
      const first = await startTestService({ dataDir });
      const token = await signIn(first, "victor");
      await api(first, "/me", { token, method: "PATCH", body: { name: "Victor L." } });
      await first.stop();

      const second = await startTestService({ dataDir });
      try {
        expect((await api(second, "/me", { token: await signIn(second, "victor") })).body.name).toBe("Victor L.");
      } finally {
        await second.stop();
      }
      const db = new Database(join(dataDir, "devservice.sqlite"), { readonly: true });
      expect(db.prepare("SELECT version FROM schema_migrations ORDER BY version").all())
        .toEqual(migrations.map((m) => ({ version: m.version })));
      expect((db.prepare("SELECT COUNT(*) AS n FROM workspaces").get() as { n: number }).n).toBe(2);
      db.close();
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
    }
  });
});

describe("command line", () => {
  it("starts with its own emulator, prints its origins, serves, and stops everything on SIGTERM", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "vorpin-devservice-cli-"));
    const main = fileURLToPath(new URL("../dist/main.js", import.meta.url));
    const child = spawn(process.execPath, [main, "--data", dataDir, "--port", "0", "--control-port", "0", "--auth-port", "0"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    const exited = new Promise<number | null>((resolve) => child.once("exit", (code) => resolve(code)));
    try {
      const printed: string[] = [];
      const line = await new Promise<string>((resolve, reject) => {
        const lines = createInterface({ input: child.stdout! });
        lines.on("line", (l) => (printed.push(l), l.startsWith("devservice ready ") && resolve(l)));
        child.once("exit", () => reject(new Error("the service exited before it was ready")));
      });
      const origins = JSON.parse(line.slice("devservice ready ".length)) as Record<string, string>;
      expect(origins.projectId).toBe("demo-vorpin");
      expect(origins.authEmulatorOrigin).not.toBe(inject("authOrigin"));
      const health = await fetch(origins.controlOrigin + "/health").then((r) => r.json());
      expect(health).toMatchObject({ ok: true, api_origin: origins.apiOrigin });
      const service = { ...origins, webApiKey: "demo-web-api-key" } as unknown as DevService;
      expect((await api(service, "/me", { token: await signIn(service, "omar") })).body.email).toBe("omar@vorpin.test");

      // Nothing is mailed for real: the person running it finds the link in its output.
      const relay = "0123456789abcdef0123456789abcdef";
      const continueUrl = `http://127.0.0.1:5173/signin/finish?relay=${relay}`;
      expect((await api(service, "/auth/email-link", { method: "POST", body: { email: "Mina@vorpin.test", continue_url: continueUrl, relay } })).status).toBe(200);
      const mailed = await waitFor(() => printed.find((l) => l.startsWith("mail to ")), "the mail to be printed");
      const [, link] = /^mail to mina@vorpin\.test: Your Vorpin sign-in link (\S+)$/.exec(mailed) ?? [];
      expect(new URL(link!).searchParams.get("continueUrl")).toBe(continueUrl);

      child.kill("SIGTERM");
      expect(await exited).toBe(0);
      await waitFor(() => fetch(origins.authEmulatorOrigin + "/").then(() => undefined, () => true), "the emulator to stop");
      await expect(fetch(origins.apiOrigin + "/api/v1/me")).rejects.toThrow();
    } finally {
      if (child.exitCode === null) child.kill("SIGKILL");
      rmSync(dataDir, { recursive: true, force: true });
    }
  });
});

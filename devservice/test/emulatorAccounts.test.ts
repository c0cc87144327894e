// Stand-ins that start their own emulator on a kept data folder: its accounts outlive the
// emulator, through a clean stop and through a kill.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { Sealer } from "../src/keys.js";
import { startDevService, type DevService } from "../src/service.js";
import { api, emulatorAdmin, linkSignIn, signUp, waitFor } from "./helpers.js";

const dirs: string[] = [];
const running: DevService[] = [];
afterEach(async () => {
  for (const s of running.splice(0)) await s.stop();
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

function dataDir(): string {
  const dir = mkdtempSync(join(tmpdir(), "vorpin-kept-accounts-"));
  dirs.push(dir);
  return dir;
}

async function start(dir: string, log?: (line: string) => void): Promise<DevService> {
  const service = await startDevService({ dataDir: dir, port: 0, controlPort: 0, auth: { port: 0, saveIntervalMs: 200 }, log });
  running.push(service);
  return service;
}

async function stop(service: DevService): Promise<void> {
  running.splice(running.indexOf(service), 1);
  await service.stop();
}

/** The uid a refresh token gets a new ID token for, or the emulator's refusal. */
async function refresh(service: DevService, refreshToken: string): Promise<string> {
  const answer = await fetch(`${service.authEmulatorOrigin}/securetoken.googleapis.com/v1/token?key=${service.webApiKey}`, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ grant_type: "refresh_token", refresh_token: refreshToken }).toString(),
  });
  const data = (await answer.json()) as { user_id?: string; error?: { message: string } };
  return data.user_id ?? `refused: ${data.error?.message}`;
}

/** What the web client's sign-in library asks the emulator first with a kept ID token. */
async function emulatorKnows(service: DevService, idToken: string): Promise<string> {
  const answer = await fetch(`${service.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/accounts:lookup?key=${service.webApiKey}`, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ idToken }),
  });
  const data = (await answer.json()) as { users?: { localId: string }[]; error?: { message: string } };
  return data.users?.[0]?.localId ?? `refused: ${data.error?.message}`;
}

/** The uids in the data folder's saved accounts. */
function savedUids(dir: string): string[] {
  const file = join(dir, "emulator", "accounts.sealed");
  if (!existsSync(file)) return [];
  const sealer = new Sealer(join(dir, "keys", "seal.key"));
  const { users } = JSON.parse(sealer.open(readFileSync(file, "utf8").trim())) as { users: { localId: string }[] };
  return users.map((u) => u.localId);
}

const email = () => `kept-${crypto.randomUUID()}@vorpin.test`;

// Each case starts the stand-in and its emulator twice, which takes minutes on a loaded machine.
describe("the emulator's accounts in the data folder", { timeout: 240_000 }, () => {
  it("keeps sign-ins, tokens, revocations and people across a stop and start", async () => {
    const dir = dataDir();
    let service = await start(dir);
    const kept = await linkSignIn(service, email());
    const person = (await api(service, "/me", { token: kept.token })).body.id as string;
    const revoked = await linkSignIn(service, email());
    await emulatorAdmin(service, "accounts:update", { localId: revoked.uid, validSince: String(Math.floor(Date.now() / 1000) + 1) });
    const disabled = await linkSignIn(service, email());
    await emulatorAdmin(service, "accounts:update", { localId: disabled.uid, disableUser: true });
    await stop(service);

    service = await start(dir);
    expect(await refresh(service, kept.refreshToken)).toBe(kept.uid);
    // The ID token kept from before still holds: the sign-in library checks it first.
    expect(await emulatorKnows(service, kept.token)).toBe(kept.uid);
    const me = await api(service, "/me", { token: kept.token });
    expect([me.status, me.body.id]).toEqual([200, person]);
    // Restoring does not undo what was done to an account.
    expect(await emulatorKnows(service, revoked.token)).toBe("refused: TOKEN_EXPIRED");
    expect((await api(service, "/me", { token: revoked.token })).status).toBe(401);
    expect(await refresh(service, disabled.refreshToken)).toBe("refused: USER_DISABLED");
    // The demo people are there once, as before.
    expect(savedUids(dir).filter((u) => u.startsWith("seed-"))).toHaveLength(7);
  });

  it("keeps what was saved before a kill of the stand-in and its emulator", async () => {
    const dir = dataDir();
    const main = join(new URL("..", import.meta.url).pathname, "dist", "main.js");
    // Its own process group, so that the kill takes the emulator with it, as a kill of `make run` does.
    const child = spawn(process.execPath, [main, "--data", dir, "--port", "0", "--control-port", "0", "--auth-port", "0"], {
      stdio: ["ignore", "pipe", "inherit"], detached: true,
    });
    let out = "";
    child.stdout!.on("data", (d: Buffer) => (out += d.toString()));
    const ready = await waitFor(() => /^devservice ready (.*)$/m.exec(out)?.[1], "the stand-in to start", 90_000);
    const origins = JSON.parse(ready) as { apiOrigin: string; authEmulatorOrigin: string; projectId: string };
    const target = { ...origins, webApiKey: "demo-web-api-key" };
    try {
      // One account the stand-in meets (saved at once), one it never hears of (saved by the next round).
      const met = await linkSignIn(target, email());
      const me = await fetch(`${origins.apiOrigin}/api/v1/me`, { headers: { Authorization: `Bearer ${met.token}` } });
      const person = ((await me.json()) as { id: string }).id;
      const unmet = await linkSignIn(target, email());
      await waitFor(() => (savedUids(dir).includes(met.uid) && savedUids(dir).includes(unmet.uid)) || undefined, "both accounts to be saved", 10_000);
      process.kill(-child.pid!, "SIGKILL");
      await new Promise((r) => child.once("exit", r));

      const service = await start(dir);
      expect(await refresh(service, met.refreshToken)).toBe(met.uid);
      expect(await refresh(service, unmet.refreshToken)).toBe(unmet.uid);
      expect((await api(service, "/me", { token: met.token })).body.id).toBe(person);
    } finally {
      if (child.exitCode === null && child.signalCode === null) process.kill(-child.pid!, "SIGKILL");
    }
  });

  it("sets an unreadable accounts file aside and starts without it", async () => {
    const dir = dataDir();
    const first = await start(dir);
    await signUp(first);
    await stop(first);
    const file = join(dir, "emulator", "accounts.sealed");
    writeFileSync(file, "not sealed\n");
    const lines: string[] = [];
    const service = await start(dir, (line) => lines.push(line));
    expect(lines.join("\n")).toMatch(/could not be read .*moved to .*accounts\.sealed\.unreadable-\d+/);
    expect(readdirSync(join(dir, "emulator")).filter((f) => f.startsWith("accounts.sealed.unreadable-"))).toHaveLength(1);
    // Started all the same, with its demo people.
    expect((await api(service, "/me", { token: (await linkSignIn(service, "mina@vorpin.test")).token })).body.email).toBe("mina@vorpin.test");
  });
});

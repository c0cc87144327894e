// Test-only: starts the local stand-in for the service tests and talks to its
// control API and sign-in emulator. Not part of the client.
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export interface StandIn {
  apiOrigin: string;
  controlOrigin: string;
  authEmulatorOrigin: string;
  projectId: string;
  webApiKey: string;
  stop(): Promise<void>;
}

interface StandInModule {
  startDevService(options: {
    dataDir?: string;
    port?: number;
    controlPort?: number;
    auth?: { origin?: string; port?: number };
  }): Promise<StandIn>;
  loadSeed(file: string): { people: { key: string; email: string; password: string }[] };
  defaultSeedFile: string;
}

/** The stand-in's module: its build when there is one, else its sources. */
export async function standInModule(): Promise<StandInModule> {
  // Plain paths: under jsdom the URL class is the page's, not Node's.
  const devservice = resolve(dirname(fileURLToPath(import.meta.url)), "../../../../devservice");
  const built = join(devservice, "dist/index.js");
  const entry = existsSync(built) ? built : join(devservice, "src/index.ts");
  return (await import(/* @vite-ignore */ pathToFileURL(entry).href)) as StandInModule;
}

export interface ServiceContext {
  apiOrigin: string;
  controlOrigin: string;
  authEmulatorOrigin: string;
  webApiKey: string;
  /** Seed people's sign-in, from the stand-in's own demo seed. */
  seedPeople: { key: string; email: string; password: string }[];
}

declare module "vitest" {
  export interface ProvidedContext {
    service: ServiceContext;
  }
}

async function call<T>(url: string, init: RequestInit = {}): Promise<T> {
  const answer = await fetch(url, {
    ...init,
    headers: { "Content-Type": "application/json", ...init.headers },
    signal: AbortSignal.timeout(20_000),
  });
  const text = await answer.text();
  if (!answer.ok) throw new Error(`${init.method ?? "GET"} ${url}: ${answer.status} ${text}`);
  return (text === "" ? undefined : JSON.parse(text)) as T;
}

export interface EmulatorAccount {
  uid: string;
  idToken: string;
}

function identityUrl(context: ServiceContext, route: string): string {
  return `${context.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/${route}?key=${encodeURIComponent(context.webApiKey)}`;
}

async function tokenAnswer(promise: Promise<{ localId: string; idToken: string }>): Promise<EmulatorAccount> {
  const answer = await promise;
  return { uid: answer.localId, idToken: answer.idToken };
}

/** A new e-mail account in the emulator, signed in. */
export function signUp(context: ServiceContext): Promise<EmulatorAccount> {
  const email = `web-${crypto.randomUUID()}@vorpin.test`;
  const password = crypto.randomUUID();
  return tokenAnswer(
    call(identityUrl(context, "accounts:signUp"), {
      method: "POST",
      body: JSON.stringify({ email, password, returnSecureToken: true }),
    }),
  );
}

/** Signs in one of the seed people by key. */
export function signInSeed(context: ServiceContext, key: string): Promise<EmulatorAccount> {
  const person = context.seedPeople.find((p) => p.key === key);
  if (!person) throw new Error(`no seed person ${key}`);
  return tokenAnswer(
    call(identityUrl(context, "accounts:signInWithPassword"), {
      method: "POST",
      body: JSON.stringify({ email: person.email, password: person.password, returnSecureToken: true }),
    }),
  );
}

/** Deletes the account behind a token, as if it was removed elsewhere. */
export async function deleteAccount(context: ServiceContext, account: EmulatorAccount): Promise<void> {
  await call(identityUrl(context, "accounts:delete"), {
    method: "POST",
    body: JSON.stringify({ idToken: account.idToken }),
  });
}

export interface LoggedRequest {
  request_id: string;
  method: string;
  path: string;
  headers: Record<string, string>;
  time_zone: string | null;
  status: number | null;
}

export const control = {
  requests: (context: ServiceContext, path: string) =>
    call<{ requests: LoggedRequest[] }>(`${context.controlOrigin}/requests?path=${encodeURIComponent(path)}`).then(
      (answer) => answer.requests,
    ),
  fault: (context: ServiceContext, fault: Record<string, unknown>) =>
    call(`${context.controlOrigin}/faults`, { method: "POST", body: JSON.stringify(fault) }),
  clear: async (context: ServiceContext) => {
    await call(`${context.controlOrigin}/faults`, { method: "DELETE" });
    await call(`${context.controlOrigin}/requests`, { method: "DELETE" });
  },
  seed: (context: ServiceContext) =>
    call<{ workspaces: { key: string; short_id: string }[] }>(`${context.controlOrigin}/seed`),
};

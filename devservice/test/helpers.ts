import { randomUUID } from "node:crypto";
import { inject } from "vitest";
import { startDevService, type DevService, type DevServiceOptions } from "../src/service.js";
import { loadSeed, type SeedPerson } from "../src/seed.js";
import { defaultSeedFile } from "../src/settings.js";

export const seed = loadSeed(defaultSeedFile);

export function seedPerson(key: string): SeedPerson {
  const p = seed.people.find((x) => x.key === key);
  if (!p) throw new Error(`no seed person ${key}`);
  return p;
}

export function startTestService(options: DevServiceOptions = {}): Promise<DevService> {
  return startDevService({ port: 0, controlPort: 0, ...options, auth: { origin: inject("authOrigin"), ...options.auth } });
}

async function identityToolkit(service: DevService, route: string, body: unknown) {
  const url = `${service.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/${route}?key=${service.webApiKey}`;
  const answer = await fetch(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  const data = (await answer.json()) as { idToken?: string; localId?: string; error?: { message: string } };
  if (!answer.ok || !data.idToken || !data.localId) throw new Error(`${route}: ${data.error?.message ?? answer.status}`);
  return { token: data.idToken, uid: data.localId };
}

/** Signs a seed person in with their demo password, as the web client would. */
export async function signIn(service: DevService, key: string): Promise<string> {
  const p = seedPerson(key);
  return (await identityToolkit(service, "accounts:signInWithPassword", { email: p.email, password: p.password, returnSecureToken: true })).token;
}

/** Tokens of every seed person, signed in once per file. */
export async function signInAll(service: DevService): Promise<Map<string, string>> {
  const tokens = new Map<string, string>();
  for (const p of seed.people) tokens.set(p.key, await signIn(service, p.key));
  return tokens;
}

/** A brand-new emulator account, unknown to the stand-in until it calls. */
export async function signUp(service: DevService, name = "New Person", email = `new-${randomUUID()}@vorpin.test`) {
  const { token, uid } = await identityToolkit(service, "accounts:signUp", {
    email, password: `pw-${randomUUID()}`, displayName: name, returnSecureToken: true,
  });
  return { token, uid, email };
}

/** Signs an address in with an e-mail link, as the web client does with a mailed link (the address counts as confirmed). */
export async function linkSignIn(service: Pick<DevService, "authEmulatorOrigin" | "projectId" | "webApiKey">, email: string) {
  const admin = `${service.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/projects/${service.projectId}/accounts:sendOobCode`;
  const sent = await fetch(admin, {
    method: "POST",
    headers: { Authorization: "Bearer owner", "Content-Type": "application/json" },
    body: JSON.stringify({ requestType: "EMAIL_SIGNIN", email, continueUrl: "http://127.0.0.1:5173/signin/finish", returnOobLink: true }),
  });
  const { oobCode } = (await sent.json()) as { oobCode: string };
  const url = `${service.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/accounts:signInWithEmailLink?key=${service.webApiKey}`;
  const answer = await fetch(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ email, oobCode }) });
  const data = (await answer.json()) as { idToken?: string; localId?: string; refreshToken?: string; error?: { message: string } };
  if (!data.idToken || !data.localId || !data.refreshToken) throw new Error(`link sign-in: ${data.error?.message ?? answer.status}`);
  return { token: data.idToken, uid: data.localId, refreshToken: data.refreshToken };
}

/** Signs in with a provider credential as the emulator takes it (fake claims instead of a provider's token). */
export async function providerSignIn(service: DevService, providerId: string, claims: Record<string, unknown>) {
  const url = `${service.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=${service.webApiKey}`;
  const postBody = new URLSearchParams({ providerId, id_token: JSON.stringify(claims) }).toString();
  const answer = await fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ requestUri: "http://localhost", postBody, returnSecureToken: true, returnIdpCredential: true }),
  });
  const data = (await answer.json()) as { idToken?: string; localId?: string; error?: { message: string } };
  if (!data.idToken || !data.localId) throw new Error(`provider sign-in: ${data.error?.message ?? answer.status}`);
  return { token: data.idToken, uid: data.localId };
}

export async function emulatorAdmin(service: DevService, route: string, body: unknown): Promise<void> {
  const url = `${service.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/projects/${service.projectId}/${route}`;
  const answer = await fetch(url, {
    method: "POST", headers: { Authorization: "Bearer owner", "Content-Type": "application/json" }, body: JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${route}: ${answer.status} ${await answer.text()}`);
}

export interface Reply {
  status: number;
  headers: Headers;
  text: string;
  body: any;
}

async function reply(answer: Response): Promise<Reply> {
  const text = await answer.text();
  let body: unknown = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = text;
  }
  return { status: answer.status, headers: answer.headers, text, body };
}

export async function api(
  service: DevService,
  path: string,
  init: { token?: string; method?: string; body?: unknown; headers?: Record<string, string>; signal?: AbortSignal } = {},
): Promise<Reply> {
  const headers: Record<string, string> = { ...init.headers };
  if (init.token) headers.Authorization = `Bearer ${init.token}`;
  if (init.body !== undefined) headers["Content-Type"] ??= "application/json";
  return reply(await fetch(service.apiOrigin + "/api/v1" + path, {
    method: init.method ?? "GET",
    headers,
    body: init.body === undefined ? undefined : typeof init.body === "string" ? init.body : JSON.stringify(init.body),
    signal: init.signal,
  }));
}

export async function control(service: DevService, method: string, path: string, body?: unknown): Promise<Reply> {
  return reply(await fetch(service.controlOrigin + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  }));
}

export interface SeedIndex {
  people: { key: string; id: string; email: string }[];
  workspaces: { key: string; id: string; short_id: string }[];
  spaces: { key: string; id: string; workspace_id: string }[];
}

export async function seedIndex(service: DevService): Promise<SeedIndex> {
  return (await control(service, "GET", "/seed")).body as SeedIndex;
}

/** The id of a Space of the Studio workspace by its seed key ("launch", "payroll"). */
export function studioSpace(ids: SeedIndex, key: string): string {
  const space = ids.spaces.find((s) => s.key === `studio/${key}`);
  if (!space) throw new Error(`no seed Space studio/${key}`);
  return space.id;
}

/** An unsigned token like the emulator's, with the given claims laid over valid ones. */
export function craftToken(claims: Record<string, unknown>, header: Record<string, unknown> = { alg: "none", typ: "JWT" }, signature = ""): string {
  const now = Math.floor(Date.now() / 1000);
  const project = "demo-vorpin";
  const full = { iss: `https://securetoken.google.com/${project}`, aud: project, iat: now, exp: now + 3600, ...claims };
  const part = (v: unknown) => Buffer.from(JSON.stringify(v)).toString("base64url");
  return `${part(header)}.${part(full)}.${signature}`;
}

export async function waitFor<T>(probe: () => Promise<T | undefined> | T | undefined, what: string, timeoutMs = 20_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// For this folder's tests: the service behind fetch, answering by route, with
// every call recorded and answers that can be held until the test lets go.
import { vi } from "vitest";
import { installSessions, testSession } from "../../app/api/testSupport.js";
import type { Message } from "../types.js";
import type { ThreadCache } from "./deps.js";

export interface Call {
  method: string;
  path: string;
  body: unknown;
  keepalive: boolean;
}

export type Answer = { status: number; body?: unknown } | Promise<{ status: number; body?: unknown }>;
export type Route = (call: Call) => Answer;

export interface TestService {
  calls: Call[];
  /** Routes by "METHOD /path-without-query"; the first matching prefix answers. */
  routes: Map<string, Route>;
  callsTo(method: string, pathStart: string): Call[];
  restore(): void;
}

export function startTestService(user = "me"): TestService {
  const restoreSessions = installSessions(testSession(user));
  const service: TestService = {
    calls: [],
    routes: new Map(),
    callsTo: (method, start) => service.calls.filter((call) => call.method === method && call.path.startsWith(start)),
    restore: restoreSessions,
  };
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const address = new URL(url);
    const call: Call = {
      method: (init.method ?? "GET").toUpperCase(),
      path: address.pathname.replace(/^\/api\/v1/, "") + address.search,
      body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
      keepalive: init.keepalive === true,
    };
    service.calls.push(call);
    const bare = `${call.method} ${address.pathname.replace(/^\/api\/v1/, "")}`;
    const route = [...service.routes].find(([key]) => bare.startsWith(key))?.[1];
    const signal = init.signal;
    const answer = Promise.resolve(route ? route(call) : { status: 404, body: { code: "not_found" } });
    const aborted = new Promise<never>((_, reject) => {
      if (signal?.aborted) reject(signal.reason);
      signal?.addEventListener("abort", () => reject(signal.reason));
    });
    const { status, body } = await Promise.race([answer, aborted]);
    return new Response(status === 204 ? null : JSON.stringify(body ?? {}), { status });
  });
  return service;
}

/** Resolves with what `release` is given. */
export function held<T>(): { promise: Promise<T>; release(value: T): void } {
  let release!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (release = resolve));
  return { promise, release };
}

/** Lets promise chains and queued macrotasks run. */
export async function settle(rounds = 5): Promise<void> {
  for (let round = 0; round < rounds; round++) await new Promise((resolve) => setTimeout(resolve, 0));
}

/** A thread cache in memory, recording removals. */
export function memoryCache(threads: Record<string, { messages: Message[]; hasMore: boolean }> = {}) {
  const removed: string[] = [];
  const writes: { cid: string; messages: Message[]; hasMore: boolean }[] = [];
  const cache: ThreadCache & { removed: string[]; writes: typeof writes } = {
    removed,
    writes,
    read: async (_account, cid) => threads[cid] ?? null,
    readBefore: async () => null,
    write: async (_account, cid, messages, hasMore) => {
      writes.push({ cid, messages, hasMore });
      threads[cid] = { messages, hasMore };
      return true;
    },
    remove: async (_account, cid) => {
      removed.push(cid);
      delete threads[cid];
    },
  };
  return cache;
}

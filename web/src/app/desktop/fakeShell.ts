// A stand-in for the shell at the fetch boundary, for tests: answers commands and
// framework operations from handlers, records every call and pushes events in.
import { vi } from "vitest";

const IPC_BASE = "vorpin-ipc://localhost/";

export type Handler = (args: unknown) => unknown;

export interface ShellCall {
  name: string;
  args: unknown;
}

export interface FakeShell {
  calls: ShellCall[];
  /** Answers `name` with the handler's value; a throw (or rejection) becomes the shell's error text. */
  handle(name: string, handler: Handler): void;
  argsOf(name: string): unknown[];
  names(): string[];
  emit(event: string, payload: unknown): void;
  /** Requests that are not shell calls (the service API), answered here. */
  http: ((url: string, init: RequestInit) => Response | Promise<Response>) | null;
}

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value ?? null), { status, headers: { "Content-Type": "application/json" } });

export function installFakeShell(): FakeShell {
  const handlers = new Map<string, Handler>();
  const shell: FakeShell = {
    calls: [],
    http: null,
    handle: (name, handler) => void handlers.set(name, handler),
    argsOf: (name) => shell.calls.filter((c) => c.name === name).map((c) => c.args),
    names: () => shell.calls.map((c) => c.name),
    emit: (event, payload) => globalThis.__VORPIN__!.dispatch!(event, JSON.stringify(payload)),
  };
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string | URL, init: RequestInit = {}) => {
      const url = String(input);
      if (!url.startsWith(IPC_BASE)) {
        if (!shell.http) throw new TypeError("Failed to fetch");
        return shell.http(url, init);
      }
      const name = decodeURIComponent(url.slice(IPC_BASE.length));
      const args = typeof init.body === "string" ? JSON.parse(init.body) : init.body;
      shell.calls.push({ name, args });
      const handler = handlers.get(name);
      try {
        return json(handler ? await handler(args) : null);
      } catch (error) {
        return new Response(String(error), { status: 400, headers: { "Content-Type": "text/plain" } });
      }
    }),
  );
  return shell;
}

export { json as jsonResponse };

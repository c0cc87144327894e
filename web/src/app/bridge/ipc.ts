// The page's side of the shell bridge: commands over the shell's own URL
// scheme, byte channels as long polls (channel.ts), and events pushed in by
// native code, named and typed by the contract.
import { IPC_BASE } from "./channel.js";
import type { Events } from "./contract.js";

export { Channel } from "./channel.js";

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

/** Runs a shell command. Rejects with the shell's error text as a plain string. */
export async function invoke<T>(command: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
  const raw = isBytes(args);
  const init: RequestInit = {
    method: "POST",
    headers: {
      ...options?.headers,
      "Content-Type": raw ? "application/octet-stream" : "application/json",
    },
    // A Uint8Array over shared memory would be refused by fetch itself.
    body: raw ? (args as BodyInit) : JSON.stringify(args ?? {}),
  };

  let response: Response;
  let text: string | undefined;
  let bytes: ArrayBuffer | undefined;
  try {
    response = await fetch(IPC_BASE + encodeURIComponent(command), init);
    if (response.status === 200 && mediaType(response).startsWith("application/octet-stream")) {
      bytes = await response.arrayBuffer();
    } else {
      text = await response.text();
    }
  } catch (error) {
    throw `IPC unavailable: ${describe(error)}`;
  }

  if (response.status !== 200) throw text;
  if (bytes !== undefined) return bytes as T;
  if (!mediaType(response).startsWith("application/json")) {
    throw `unexpected answer type "${response.headers.get("Content-Type") ?? ""}" for command \`${command}\``;
  }
  if (text === "") return null as T;
  try {
    return JSON.parse(text!) as T;
  } catch (error) {
    throw `invalid JSON answer for command \`${command}\`: ${describe(error)}`;
  }
}

type Listener = (payload: unknown) => void;

/** What native code finds on window: it calls dispatch(name, payloadJson). */
export interface ShellHook {
  dispatch(name: string, payloadJson: string): void;
  listeners: Map<string, Set<Listener>>;
}

declare global {
  var __VORPIN__: Partial<ShellHook> | undefined;
}

// A second copy of this module (a reload of one chunk, a test) must keep the
// listeners that the first one registered, so the hook lives on the window.
function installHook(): ShellHook {
  const hook = (globalThis.__VORPIN__ ??= {});
  const listeners = (hook.listeners ??= new Map());
  hook.dispatch ??= (name: string, payloadJson: string) => {
    const handlers = listeners.get(name);
    if (!handlers || handlers.size === 0) return;
    let payload: unknown;
    try {
      payload = JSON.parse(payloadJson);
    } catch (error) {
      console.error(`event ${name}: payload is not JSON:`, error);
      return;
    }
    for (const handler of [...handlers]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`event ${name}: listener failed:`, error);
      }
    }
  };
  return hook as ShellHook;
}

const hook = installHook();

/** A shell event the contract names. */
export type ShellEvent = keyof Events;

/**
 * Calls handler with each payload of the named shell event; returns the unlisten function.
 * The shell sends a page only the events it registered for, once per name.
 */
export function listen<E extends ShellEvent>(event: E, handler: (payload: Events[E]) => void): () => void {
  let handlers = hook.listeners.get(event);
  if (!handlers) hook.listeners.set(event, (handlers = new Set()));
  if (handlers.size === 0) register("plugin:event|listen", event);
  // A wrapper per call, so listening twice with one function needs two unlistens.
  const entry: Listener = (payload) => handler(payload as Events[E]);
  handlers.add(entry);
  const own = handlers;
  return () => {
    if (!own.delete(entry)) return;
    if (own.size === 0) register("plugin:event|unlisten", event);
  };
}

// Fire and forget: a page outside the shell, or one the shell refuses, simply gets no events.
function register(operation: string, event: string): void {
  invoke(operation, { event }).catch(() => {});
}

/** True when the page runs inside the desktop shell. */
export function isShell(): boolean {
  return typeof location !== "undefined" && location.protocol === "vorpin-app:";
}

// Tag checks rather than instanceof: bytes may come from another frame.
function isBytes(value: unknown): value is Uint8Array | ArrayBuffer {
  return ArrayBuffer.isView(value) || Object.prototype.toString.call(value) === "[object ArrayBuffer]";
}

function mediaType(response: Response): string {
  return (response.headers.get("Content-Type") ?? "").trim().toLowerCase();
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

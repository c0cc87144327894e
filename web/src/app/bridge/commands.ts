// Typed shell commands, checked against the contract before they leave the page,
// so a wrong argument fails here with the shell's own wording.
import { COMMANDS, type CommandSpec, type Commands, type RawArgs } from "./contract.js";
import { Channel, invoke } from "./ipc.js";

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandAnswer<K extends CommandName> = Commands[K]["answer"];

// Commands without arguments may be called without an argument object.
type ArgsParam<K extends CommandName> =
  Record<string, never> extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

const U32_MAX = 4294967295;

/** Runs a contract command; rejects with a string, as invoke does. */
export async function call<K extends CommandName>(name: K, ...[args]: ArgsParam<K>): Promise<CommandAnswer<K>> {
  const spec: CommandSpec | undefined = Object.hasOwn(COMMANDS, name) ? COMMANDS[name] : undefined;
  if (!spec) throw `unknown command \`${String(name)}\``;
  if (spec.body === "bytes") {
    const raw = checkRaw(name, spec, args as RawArgs<string> | undefined);
    return invoke<CommandAnswer<K>>(name, raw.body, { headers: raw.headers });
  }
  const values = checkArgs(name, spec.args ?? {}, args ?? {});
  return invoke<CommandAnswer<K>>(name, values);
}

function invalid(name: string, key: string, detail: string): string {
  return `invalid args \`${key}\` for command \`${name}\`: ${detail}`;
}

function checkArgs(name: string, spec: Readonly<Record<string, string>>, args: unknown): Record<string, unknown> {
  if (typeof args !== "object" || args === null || Array.isArray(args) || isBytes(args)) {
    throw `invalid args for command \`${name}\`: expected an object`;
  }
  const values = args as Record<string, unknown>;
  for (const key of Object.keys(values)) {
    if (!Object.hasOwn(spec, key)) throw invalid(name, key, "unknown key");
  }
  for (const [key, word] of Object.entries(spec)) {
    const optional = word.endsWith("?");
    const type = optional ? word.slice(0, -1) : word;
    const value = values[key];
    if (value === undefined || value === null) {
      if (optional) continue;
      throw invalid(name, key, `missing required key (${type})`);
    }
    const problem = mismatch(type, value);
    if (problem) throw invalid(name, key, problem);
  }
  return values;
}

function mismatch(type: string, value: unknown): string | undefined {
  switch (type) {
    case "string":
    case "boolean":
      return typeof value === type ? undefined : `expected ${type}, got ${describe(value)}`;
    case "u32":
      return typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= U32_MAX
        ? undefined
        : `expected u32, got ${describe(value)}`;
    case "number":
      return typeof value === "number" && Number.isFinite(value) ? undefined : `expected number, got ${describe(value)}`;
    case "object":
      return typeof value === "object" && value !== null && !Array.isArray(value) && !isBytes(value) && !(value instanceof Channel)
        ? undefined
        : `expected object, got ${describe(value)}`;
    case "channel":
      return value instanceof Channel ? undefined : `expected a Channel, got ${describe(value)}`;
    default:
      return `the contract has no argument type "${type}"`;
  }
}

function checkRaw(
  name: string,
  spec: CommandSpec,
  args: RawArgs<string> | undefined,
): { body: Uint8Array | ArrayBuffer; headers: Record<string, string> } {
  if (typeof args !== "object" || args === null || !isBytes(args.body)) {
    throw invalid(name, "body", "expected bytes (Uint8Array or ArrayBuffer)");
  }
  const allowed = spec.headers ?? [];
  const headers: Record<string, string> = {};
  for (const [header, value] of Object.entries(args.headers ?? {})) {
    if (!allowed.includes(header.toLowerCase())) throw invalid(name, header, "header not in the contract");
    if (value === undefined) continue;
    if (typeof value !== "string") throw invalid(name, header, `expected string, got ${describe(value)}`);
    headers[header] = value;
  }
  return { body: args.body, headers };
}

function isBytes(value: unknown): value is Uint8Array | ArrayBuffer {
  return ArrayBuffer.isView(value) || Object.prototype.toString.call(value) === "[object ArrayBuffer]";
}

function describe(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  if (typeof value === "number") return Number.isInteger(value) ? `number ${value}` : `fraction ${value}`;
  return typeof value;
}

#!/usr/bin/env node
// Turns contract/bridge.json into web/src/app/bridge/contract.ts, refusing a
// contract that the shell's reader would misread.
// usage: gen-bridge-types.mjs [--check | --stdout] [--contract FILE]
import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = fileURLToPath(new URL("..", import.meta.url));
const OUTPUT = `${repo}web/src/app/bridge/contract.ts`;

const ARG_WORDS = {
  string: "string",
  boolean: "boolean",
  u32: "number",
  number: "number",
  object: "Record<string, unknown>",
  channel: "Channel",
};
const VALUE_WORDS = {
  string: "string",
  boolean: "boolean",
  u32: "number",
  null: "null",
  bytes: "ArrayBuffer",
  object: "Record<string, unknown>",
};
const COMMAND_KEYS = new Set(["runs", "args", "body", "headers", "answer", "platform"]);

class ContractError extends Error {}

function fail(where, message) {
  throw new ContractError(`contract: ${where}: ${message}`);
}

function isObject(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function section(contract, name) {
  const value = contract[name];
  if (!isObject(value)) fail(name, "must be an object");
  return value;
}

// A value type: a word, a named type, either with "[]"; "?" only where a key may be absent.
function valueType(expr, where, types, { optional = false } = {}) {
  if (typeof expr !== "string") fail(where, "type must be a string");
  let base = expr;
  let suffix = "";
  if (optional && base.endsWith("?")) {
    base = base.slice(0, -1);
    suffix = " | null";
  }
  let arrays = 0;
  while (base.endsWith("[]")) {
    base = base.slice(0, -2);
    arrays++;
  }
  const word = VALUE_WORDS[base] ?? (Object.hasOwn(types, base) ? base : undefined);
  if (word === undefined) fail(where, `unknown type "${expr}"`);
  return word + "[]".repeat(arrays) + suffix;
}

function argType(expr, where) {
  if (typeof expr !== "string") fail(where, "type must be a string");
  const optional = expr.endsWith("?");
  const word = ARG_WORDS[optional ? expr.slice(0, -1) : expr];
  if (word === undefined) fail(where, `unknown argument type "${expr}"`);
  return { ts: optional ? `${word} | null` : word, optional };
}

function key(name) {
  return /^[A-Za-z_$][\w$]*$/.test(name) ? name : JSON.stringify(name);
}

// Compact TypeScript literal, one entry per line at the top level only.
function literal(value) {
  if (Array.isArray(value)) return `[${value.map(literal).join(", ")}]`;
  if (isObject(value)) {
    const entries = Object.entries(value).map(([k, v]) => `${key(k)}: ${literal(v)}`);
    return entries.length ? `{ ${entries.join(", ")} }` : "{}";
  }
  return JSON.stringify(value);
}

function table(name, entries, satisfies) {
  const lines = Object.entries(entries).map(([k, v]) => `  ${key(k)}: ${literal(v)},`);
  const body = lines.length ? `{\n${lines.join("\n")}\n}` : "{}";
  return `export const ${name} = ${body} as const${satisfies ? ` satisfies ${satisfies}` : ""};\n`;
}

function renderTypes(types) {
  return Object.entries(types).map(([name, fields]) => {
    if (!/^[A-Z][A-Za-z0-9]*$/.test(name)) fail(`type \`${name}\``, "names start with a capital letter");
    if (!isObject(fields)) fail(`type \`${name}\``, "must map field names to types");
    const lines = Object.entries(fields).map(([field, expr]) => {
      const ts = valueType(expr, `type \`${name}\` field \`${field}\``, types, { optional: true });
      return `  ${key(field)}${expr.endsWith("?") ? "?" : ""}: ${ts};`;
    });
    return `export interface ${name} {\n${lines.join("\n")}\n}\n`;
  }).join("\n");
}

// Framework operations are named "plugin:<area>|<operation>" and may answer null ("?").
function renderCommand(name, spec, types, { operation = false } = {}) {
  const where = `${operation ? "operation" : "command"} \`${name}\``;
  if (operation) {
    if (!/^plugin:[a-z][a-z0-9-]*\|[a-z][a-z0-9_]*$/.test(name)) fail(where, `names are "plugin:<area>|<operation>"`);
    if (spec?.body !== undefined) fail(where, "operations carry JSON args");
  } else if (!/^[a-z][a-z0-9_]*$/.test(name)) {
    fail(where, "names are lower_snake_case");
  }
  if (!isObject(spec)) fail(where, "must be an object");
  for (const k of Object.keys(spec)) if (!COMMAND_KEYS.has(k)) fail(where, `unknown key "${k}"`);
  if (spec.runs !== "sync" && spec.runs !== "async") fail(where, `runs must be "sync" or "async"`);
  if (spec.platform !== undefined && typeof spec.platform !== "string") fail(where, "platform must be a string");

  let args;
  if (spec.body !== undefined) {
    if (spec.body !== "bytes") fail(where, `body must be "bytes"`);
    if (spec.args !== undefined) fail(where, "a bytes body carries no JSON args");
    const headers = spec.headers ?? [];
    if (!Array.isArray(headers) || headers.some((h) => typeof h !== "string" || !/^[a-z0-9-]+$/.test(h))) {
      fail(where, "headers must be a list of lower-case header names");
    }
    args = `RawArgs<${headers.length ? headers.map((h) => JSON.stringify(h)).join(" | ") : "never"}>`;
  } else {
    if (spec.headers !== undefined) fail(where, "headers go with a bytes body");
    if (!isObject(spec.args)) fail(where, "args must be an object");
    const fields = Object.entries(spec.args).map(([arg, expr]) => {
      const { ts, optional } = argType(expr, `${where} arg \`${arg}\``);
      return `${key(arg)}${optional ? "?" : ""}: ${ts}`;
    });
    args = fields.length ? `{ ${fields.join("; ")} }` : "Record<string, never>";
  }
  const answer =
    spec.answer === "error" ? "never" : valueType(spec.answer, `${where} answer`, types, { optional: operation });
  return `  ${key(name)}: { args: ${args}; answer: ${answer} };`;
}

function renderEvent(name, spec, types) {
  const where = `event \`${name}\``;
  if (!name) fail("events", "an event needs a name");
  if (!isObject(spec)) fail(where, "must be an object");
  // "window": only the window whose page caused it (a download it started).
  if (spec.to !== "main" && spec.to !== "all" && spec.to !== "window") fail(where, `to must be "main", "all" or "window"`);
  return `  ${key(name)}: ${valueType(spec.payload, `${where} payload`, types)};`;
}

export function render(contract) {
  if (!isObject(contract)) fail("file", "must hold one JSON object");
  const types = section(contract, "types");
  const commands = section(contract, "commands");
  const operations = section(contract, "operations");
  const events = section(contract, "events");

  const commandLines = Object.entries(commands).map(([n, s]) => renderCommand(n, s, types));
  const operationLines = Object.entries(operations).map(([n, s]) => renderCommand(n, s, types, { operation: true }));
  const eventLines = Object.entries(events).map(([n, s]) => renderEvent(n, s, types));

  return `// Generated by scripts/gen-bridge-types.mjs from contract/bridge.json: edit that file and regenerate.
import type { Channel } from "./channel.js";

${renderTypes(types)}
/** The payload of a command whose body is raw bytes, with the headers it may carry. */
export interface RawArgs<H extends string> {
  body: Uint8Array | ArrayBuffer;
  headers?: Partial<Record<H, string>>;
}

export interface Commands {
${commandLines.join("\n")}
}

export interface Operations {
${operationLines.join("\n")}
}

export interface Events {
${eventLines.join("\n")}
}

export interface CommandSpec {
  readonly runs: "sync" | "async";
  readonly args?: Readonly<Record<string, string>>;
  readonly body?: "bytes";
  readonly headers?: readonly string[];
  readonly answer: string;
  readonly platform?: string;
}

export interface EventSpec {
  readonly payload: string;
  readonly to: "main" | "all" | "window";
}

${table("TYPES", types)}
${table("COMMANDS", commands, "Record<keyof Commands, CommandSpec>")}
${table("OPERATIONS", operations, "Record<keyof Operations, CommandSpec>")}
${table("EVENTS", events, "Record<keyof Events, EventSpec>")}`;
}

function main(argv) {
  const mode = argv.includes("--check") ? "check" : argv.includes("--stdout") ? "stdout" : "write";
  const at = argv.indexOf("--contract");
  const input = at >= 0 ? argv[at + 1] : `${repo}contract/bridge.json`;
  let text;
  try {
    text = render(JSON.parse(readFileSync(input, "utf8")));
  } catch (error) {
    if (!(error instanceof ContractError || error instanceof SyntaxError)) throw error;
    console.error(`${input}: ${error.message}`);
    return 1;
  }
  if (mode === "stdout") {
    process.stdout.write(text);
  } else if (mode === "check") {
    let current = "";
    try {
      current = readFileSync(OUTPUT, "utf8");
    } catch {
      // A missing file is simply out of date.
    }
    if (current !== text) {
      console.error(`${OUTPUT} is out of date: run node scripts/gen-bridge-types.mjs`);
      return 1;
    }
  } else {
    writeFileSync(OUTPUT, text);
  }
  return 0;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === resolve(process.argv[1])) {
  process.exitCode = main(process.argv.slice(2));
}

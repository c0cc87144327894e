// @vitest-environment node
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import { COMMANDS, EVENTS, OPERATIONS, TYPES } from "./contract.js";

const repo = fileURLToPath(new URL("../../../../", import.meta.url));
const generator = join(repo, "scripts/gen-bridge-types.mjs");
const contractFile = join(repo, "contract/bridge.json");
const contract = JSON.parse(readFileSync(contractFile, "utf8"));

function generate(...args: string[]) {
  return spawnSync(process.execPath, [generator, ...args], { encoding: "utf8" });
}

describe("contract.ts", () => {
  it("is what the generator makes of contract/bridge.json", () => {
    const run = generate("--stdout");
    expect(run.stderr).toBe("");
    expect(run.status).toBe(0);
    const committed = readFileSync(join(repo, "web/src/app/bridge/contract.ts"), "utf8");
    // On failure: node scripts/gen-bridge-types.mjs
    expect(committed).toBe(run.stdout);
  });

  it("carries the JSON's tables unchanged, argument order included", () => {
    // Stringify compares key order too: the shell reads arguments in this order.
    expect(JSON.stringify(COMMANDS)).toBe(JSON.stringify(contract.commands));
    expect(JSON.stringify(EVENTS)).toBe(JSON.stringify(contract.events));
    expect(JSON.stringify(TYPES)).toBe(JSON.stringify(contract.types));
    expect(JSON.stringify(OPERATIONS)).toBe(JSON.stringify(contract.operations));
  });
});

describe("the generator refuses a contract the shell would misread", () => {
  const dir = mkdtempSync(join(tmpdir(), "vorpin-contract-"));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  type Edit = (c: typeof contract) => void;
  it.each<[string, Edit, RegExp]>([
    ["a misspelt argument type", (c) => (c.commands.open_external.args.url = "strng"), /command `open_external` arg `url`: unknown argument type "strng"/],
    ["an answer of no known type", (c) => (c.commands.capture_sources.answer = "Sources[]"), /command `capture_sources` answer: unknown type/],
    ["a bad runs word", (c) => (c.commands.stop_capture.runs = "later"), /command `stop_capture`: runs must be/],
    ["a misspelt key", (c) => (c.commands.stop_capture.anwser = "null"), /command `stop_capture`: unknown key "anwser"/],
    ["JSON args beside a bytes body", (c) => (c.commands.upload_chunk.args = { url: "string" }), /command `upload_chunk`: a bytes body/],
    ["headers without a bytes body", (c) => (c.commands.stop_capture.headers = ["x-a"]), /command `stop_capture`: headers go with/],
    ["an event to nobody", (c) => (c.events["screen-capture-ended"].to = "some"), /event `screen-capture-ended`: to must be/],
    ["an event payload of no known type", (c) => (c.events["desktop-checkout-closed"].payload = "Checkout"), /event `desktop-checkout-closed` payload/],
    ["a type field of no known type", (c) => (c.types.Reply.status = "u64"), /type `Reply` field `status`: unknown type "u64"/],
    ["a missing section", (c) => delete c.events, /events: must be an object/],
  ])("%s", (_, edit, message) => {
    const broken = structuredClone(contract);
    edit(broken);
    const file = join(dir, "bridge.json");
    writeFileSync(file, JSON.stringify(broken));
    const run = generate("--check", "--contract", file);
    expect(run.status).toBe(1);
    expect(run.stderr).toMatch(message);
  });

  it("--check fails when contract.ts lags behind the JSON", () => {
    const changed = structuredClone(contract);
    changed.commands.open_external.args.reason = "string?";
    const file = join(dir, "changed.json");
    writeFileSync(file, JSON.stringify(changed));
    const run = generate("--check", "--contract", file);
    expect(run.status).toBe(1);
    expect(run.stderr).toMatch(/out of date/);
  });
});

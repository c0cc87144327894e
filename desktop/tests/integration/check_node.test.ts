// The Node check `make setup` runs before npm: which versions it lets through, and what it
// tells the person whose Node is too old.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";

const root = new URL("../../..", import.meta.url).pathname;
const check = createRequire(import.meta.url)("../../../scripts/check-node.cjs") as {
  satisfies(version: string, range: string): boolean;
  problem(version: string, range: string): string | null;
};
const range = (JSON.parse(readFileSync(`${root}package.json`, "utf8")) as { engines: { node: string } }).engines.node;

describe("the Node check of make setup", () => {
  it.each([
    ["v18.19.0", false], // Debian 12's own
    ["20.18.3", false],
    ["20.19.0", true],
    ["v20.20.2", true],
    ["21.7.3", false],
    ["22.12.0", false],
    ["22.13.0", true],
    ["23.11.0", false],
    ["24.0.0", true],
    ["26.1.0", true],
  ])("takes Node %s: %s", (version, fits) => {
    expect(check.satisfies(version, range)).toBe(fits);
  });

  it("names the Node found and the one needed, and lets this one through", () => {
    expect(check.problem("18.19.0", range)).toMatch(/^Node 18\.19\.0 cannot build Vorpin: it needs Node \^20\.19\.0 \|\| \^22\.13\.0 \|\| >=24 /);
    expect(check.problem(process.versions.node, range)).toBeNull();
    expect(execFileSync(process.execPath, [`${root}scripts/check-node.cjs`], { encoding: "utf8" })).toBe("");
  });

  it("refuses a range it cannot read instead of letting every Node through", () => {
    expect(() => check.satisfies("20.19.0", "20.x")).toThrow(/unsupported engines range: 20\.x/);
  });
});

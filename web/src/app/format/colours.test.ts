import { describe, expect, it } from "vitest";
import { colourForName } from "./colours";

// The hash worked out with big integers, so an overflow slip in the fast form shows.
function slowIndex(text: string): number {
  let h = 0n;
  for (const unit of text.split("")) h = (h * 31n + BigInt(unit.charCodeAt(0))) % 2n ** 32n;
  return Number(h % 4n);
}

const ORDER = ["marmalade", "ok", "vor", "fill-subtle"];

describe("colourForName", () => {
  it.each(["", "A", "Ann", "Ann Lee", "Zoë Øster-Ångström", "a very long name that overflows the hash many times over", "😀 emoji"])(
    "%j picks the pair of its hash",
    (name) => {
      const pair = colourForName(name);
      expect(pair.background).toContain(ORDER[slowIndex(name)]);
    },
  );

  it("uses all four pairs and is stable", () => {
    const seen = new Set(["a", "b", "c", "d", "e", "f", "g", "h"].map((n) => colourForName(n).background));
    expect(seen.size).toBe(4);
    expect(colourForName("Ann")).toEqual(colourForName("Ann"));
  });
});

import { describe, expect, it } from "vitest";
import { addAddress, applyStarter, initialsOf, inviteLimit, type Starter, starterSummary, teamRoom } from "./rules.js";

const starter = (key: string, name: string, color = "mint"): Starter => ({
  key, name, blurb: "", description: name + " description", color, sections: ["Roadmap", "Bugs"], labels: ["bug", "idea"],
  tasks: ["Plan the release", "Sort the bugs", "Ship it"],
});

describe("choosing a starter", () => {
  const product = starter("product", "Product team", "vor");
  const clients = starter("clients", "Client work", "purple");

  it.each([
    ["an empty name takes the starter's", { name: "", description: "", color: "marmalade" as const }, null, product, { name: "Product team", description: "Product team description", color: "vor" }],
    ["a typed name stays", { name: "Moon Base", description: "", color: "marmalade" as const }, null, product, { name: "Moon Base", description: "Product team description", color: "vor" }],
    ["the first starter's name gives way to the next", { name: "Product team", description: "Product team description", color: "vor" as const }, product, clients, { name: "Client work", description: "Client work description", color: "vor" }],
    ["back to empty keeps everything", { name: "Product team", description: "x", color: "vor" as const }, product, null, { name: "Product team", description: "x", color: "vor" }],
  ])("%s", (_what, draft, previous, next, expected) => {
    expect(applyStarter(draft, previous, next)).toEqual(expected);
  });

  it("describes what it comes with", () => {
    expect(starterSummary(product)).toBe(
      "Comes with the sections Roadmap, Bugs; labels for bug, idea; and 3 tasks to begin with, such as Plan the release and Sort the bugs. Change or delete any of it later.",
    );
  });
});

describe("the team step's addresses", () => {
  it("adds an address in lower case once, and refuses what does not look like one", () => {
    expect(addAddress("  Nia@Vorpin.TEST ", [])).toEqual({ ok: true, address: "nia@vorpin.test" });
    expect(addAddress("NIA@vorpin.test", ["nia@vorpin.test"])).toEqual({ ok: false, problem: "You've already added that one." });
    expect(addAddress("nia@vorpin", [])).toEqual({ ok: false, problem: "That email doesn't look right." });
    expect(addAddress("n ia@vorpin.test", [])).toEqual({ ok: false, problem: "That email doesn't look right." });
  });

  it.each([
    ["free", 4],
    ["basic", 9],
    ["pro", 30],
  ])("takes at most %s addresses on %s", (plan, n) => {
    expect(inviteLimit(plan)).toBe(n);
  });

  it.each([
    ["a new Free workspace has seats for 2 beside its owner", "free", 1, 3, 2, 2],
    ["a pending invitation holds a seat", "free", 2, 3, 1, 1],
    ["a full Free team takes no address", "free", 3, 3, 0, 0],
    ["a team over its limit takes none either", "free", 5, 3, 0, 0],
    ["Basic: 5 people, so 4 beside the owner, under its 9 addresses", "basic", 1, 5, 4, 4],
    ["Pro: the 30 addresses fit in 25 people only as 24", "pro", 1, 25, 24, 24],
    ["a workspace's own larger limit leaves the plan's 30 addresses", "pro", 1, 100, 99, 30],
  ])("%s", (_, plan, counted, limit, seats, addresses) => {
    const room = teamRoom(plan, counted, limit);
    expect([room.seats, room.addresses]).toEqual([seats, addresses]);
    expect(room.why === null).toBe(addresses === inviteLimit(plan));
  });

  it("takes the plan's addresses when the team has no limit", () => {
    expect(teamRoom("pro", 40, null)).toEqual({ seats: Infinity, addresses: 30, why: null });
  });

  it("makes initials from the first two words", () => {
    expect(initialsOf("  harbor lights studio")).toBe("HL");
    expect(initialsOf("")).toBe("");
  });
});

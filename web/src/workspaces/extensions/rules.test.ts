import { describe, expect, it } from "vitest";
import { base64Of, outsideAddressProblem, priceCents, priceText, safeReturnPath, skillFileKind } from "./rules";
import { publishBody } from "./PublishDialog";
import { firstTab } from "./ExtensionsPage";

describe("skills and tools rules", () => {
  it("writes and reads prices", () => {
    expect([0, 500, 550, 50_000, 1].map(priceText)).toEqual(["Free", "$5", "$5.50", "$500", "$0.01"]);
    const typed: [string, number | null][] = [["500.004", 50_000], ["500.01", null], ["0", 0], ["12.345", 1235], ["-1", null], ["", null], ["abc", null], ["Infinity", null], ["1e3", null]];
    for (const [text, cents] of typed) expect([text, priceCents(text)]).toEqual([text, cents]);
  });

  it("sorts chosen files into a .zip, a text named after the file, or a refusal", () => {
    expect(skillFileKind({ name: "SKILL.md", size: 3_145_729 })).toEqual({ kind: "refused", message: "That file is over 3 MB." });
    expect(skillFileKind({ name: "notes.TXT", size: 10 })).toEqual({ kind: "text", name: "notes" });
    expect(skillFileKind({ name: "pack.ZIP", size: 3_145_728 })).toEqual({ kind: "zip" });
    expect(skillFileKind({ name: "guide.markdown", size: 1 })).toEqual({ kind: "text", name: "guide" });
    expect(skillFileKind({ name: "photo.png", size: 1 })).toEqual({ kind: "refused", message: "Choose a SKILL.md file or a .zip." });
  });

  it("encodes bytes in slices to the same base64 as the whole", () => {
    const bytes = new Uint8Array(100_003).map((_, i) => (i * 7919) & 255);
    expect(base64Of(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    expect(base64Of(new Uint8Array(0))).toBe("");
  });

  it("takes only https addresses without user information", () => {
    expect(outsideAddressProblem("https://tools.example.com/mcp")).toBeNull();
    for (const bad of ["http://127.0.0.1:8080/mcp", "https://me:pw@tools.example.com", "ftp://x.example", "not an address", "javascript:alert(1)"]) {
      expect(outsideAddressProblem(bad)).not.toBeNull();
    }
  });

  it("keeps a return path inside the app", () => {
    const table: [unknown, string][] = [
      ["/p/ab12cd34/extensions?tab=connectors", "/p/ab12cd34/extensions?tab=connectors"],
      ["//evil.example", "/"], ["/\\evil.example", "/"], ["https://evil.example", "/"], ["javascript:alert(1)", "/"],
      ["/\t/evil.example", "/"], ["", "/"], [null, "/"], [42, "/"],
    ];
    for (const [input, out] of table) expect([input, safeReturnPath(input)]).toEqual([input, out]);
  });

  it("checks the publish form before sending", () => {
    const form = { name: "Team Reports", tagline: "", description: "", version: "1.0.0", price: "500.004", manifest: "{}" };
    expect(publishBody(form)).toEqual({ ok: true, body: { name: "Team Reports", tagline: "", description: "", version: "1.0.0", price_cents: 50_000, manifest: {} } });
    expect(publishBody({ ...form, price: "500.01" })).toEqual({ ok: false, problem: "price" });
    expect(publishBody({ ...form, manifest: "{nope" })).toEqual({ ok: false, problem: "json" });
    expect(publishBody({ ...form, name: " A " })).toEqual({ ok: false, problem: "name" });
  });

  it("opens the tab the address names", () => {
    const tab = (q: string) => firstTab(new URLSearchParams(q));
    expect([tab(""), tab("tab=tools"), tab("tab=connectors"), tab("tab=nope"), tab("tab=tools&bought=1")]).toEqual(["skills", "tools", "connectors", "skills", "plugins"]);
  });
});

describe("the reloads after a purchase", () => {
  it("reload 9 times, 2.5 seconds apart, and stop", async () => {
    const { setClock } = await import("../../app/api/index.js");
    const { startPolls } = await import("./PluginsPanel.js");
    let now = 0;
    const timers: { at: number; run(): void; id: number }[] = [];
    let ids = 0;
    const restore = setClock({
      now: () => now,
      setTimeout: (run, ms) => (timers.push({ at: now + ms, run, id: ++ids }), ids),
      clearTimeout: (id) => timers.splice(timers.findIndex((t) => t.id === id), 1),
    });
    try {
      const at: number[] = [];
      startPolls(() => at.push(now));
      while (timers.length > 0) {
        timers.sort((a, b) => a.at - b.at);
        const next = timers.shift()!;
        now = next.at;
        next.run();
      }
      expect(at).toEqual([2500, 5000, 7500, 10000, 12500, 15000, 17500, 20000, 22500]);
    } finally {
      restore();
    }
  });
});

describe("an organisation's approval result", () => {
  it("is told from a sign-in's return by its keys", async () => {
    const { consentResult } = await import("./rules");
    const q = (s: string) => consentResult(new URLSearchParams(s));
    expect(q("code=c&state=s")).toBeNull();
    expect(q("admin_consent=True&tenant=t")).toEqual({ ok: true, reason: null });
    expect(q("state=admin&error=access_denied")).toEqual({ ok: false, reason: "Nothing was changed. Only an administrator can approve Vorpin for the organisation." });
    expect(q("state=admin&error=x&error_description=<b>No</b>")).toEqual({ ok: false, reason: "<b>No</b>" });
  });
});

// axe over a page as it is now: the findings that stop or badly hinder someone on a
// screen reader, the keyboard or with low vision (axe's "serious" and "critical").
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { AxeResults } from "axe-core";
import type { Page } from "playwright-core";

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

export interface Finding {
  rule: string;
  impact: string;
  help: string;
  /** Each element's selector, the start of its markup to find it by, and what axe says to fix. */
  targets: string[];
}

/** Waits until nothing on the page is still moving, so that contrast is read on the settled colours. */
export async function settled(p: Page): Promise<void> {
  await p.evaluate(async () => {
    await document.fonts.ready;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
  await p.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity), null, {
    timeout: 10_000,
  });
}

/** The serious and critical findings of axe on `p` as it is now. */
export async function audit(p: Page): Promise<Finding[]> {
  if (!(await p.evaluate(() => "axe" in window))) await p.evaluate(AXE_SOURCE);
  const results = await p.evaluate(
    () => (window as unknown as { axe: { run(ctx: Document, o: object): Promise<AxeResults> } }).axe.run(document, { resultTypes: ["violations"] }),
  );
  return results.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => ({
      rule: v.id,
      impact: v.impact!,
      help: v.help,
      targets: v.nodes.map((n) => `${n.target.join(" ")}  ${n.html.slice(0, 160)}\n      ${(n.failureSummary ?? "").replace(/\s+/g, " ").slice(0, 240)}`),
    }));
}

/** The findings on `p` as lines that say where, at which window size, what and on which elements. */
export async function auditLines(p: Page, screen: string): Promise<string[]> {
  await settled(p);
  const size = p.viewportSize();
  return (await audit(p)).map(
    (f) => `${screen} at ${size?.width ?? 0}x${size?.height ?? 0}: ${f.rule} (${f.impact}, ${f.help})\n    ${f.targets.join("\n    ")}`,
  );
}

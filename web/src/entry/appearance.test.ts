import { describe, expect, it } from "vitest";
import { readWebFile } from "./page";

const source = readWebFile("public/appearance.js");

type Stored = string | null | "broken";

function applyTheme(stored: Stored, systemDark: boolean | "unsupported") {
  const doc = document.implementation.createHTMLDocument("");
  const localStorage = {
    getItem(key: string) {
      if (stored === "broken") throw new DOMException("denied", "SecurityError");
      return key === "vorpin.appearance" ? stored : null;
    },
  };
  const win: Record<string, unknown> = { localStorage };
  if (systemDark !== "unsupported") {
    win.matchMedia = (query: string) => ({ matches: query === "(prefers-color-scheme: dark)" && systemDark });
  }
  new Function("window", "document", source)(win, doc);
  const root = doc.documentElement;
  return { theme: root.getAttribute("data-theme"), scheme: root.style.colorScheme };
}

describe("appearance script", () => {
  it.each<[Stored, boolean | "unsupported", string]>([
    [null, true, "dark"],
    [null, false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["system", true, "dark"],
    ["broken", true, "dark"],
    ["broken", false, "light"],
    [null, "unsupported", "light"],
  ])("stored %j with a dark system %s gives %s", (stored, systemDark, expected) => {
    expect(applyTheme(stored, systemDark)).toEqual({ theme: expected, scheme: expected });
  });
});

import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { DisplayName, fileNameProblem, nameProblem, safeName, savedName } from "./index.js";

describe("safeName", () => {
  it.each([
    ["a plain name", "q3 report.pdf", "q3 report.pdf"],
    ["a right-to-left override", "invoice\u202Efdp.exe", "invoice[U+202E]fdp.exe"],
    ["a left-to-right embedding and its pop", "a\u202Ab\u202Cc.txt", "a[U+202A]b[U+202C]c.txt"],
    ["an isolate", "x\u2067y\u2069.png", "x[U+2067]y[U+2069].png"],
    ["a right-to-left mark", "notes\u200F.txt", "notes[U+200F].txt"],
    ["a line break", "two\nlines.txt", "two[U+000A]lines.txt"],
    ["a carriage return and a tab", "a\r\tb", "a[U+000D][U+0009]b"],
    ["NUL, BEL and ESC", "\u0000\u0007\u001B.bin", "[U+0000][U+0007][U+001B].bin"],
    ["DEL", "del\u007F.txt", "del[U+007F].txt"],
    ["a C1 control", "next\u0085line", "next[U+0085]line"],
    ["a line separator", "a\u2028b", "a[U+2028]b"],
    ["zero-width spaces and a byte order mark", "pay\u200Broll\uFEFF.xlsx", "payroll.xlsx"],
    ["a soft hyphen and a word joiner", "in\u00ADvoice\u2060.pdf", "invoice.pdf"],
    ["a joiner between Latin letters", "ad\u200Dmin.txt", "admin.txt"],
    ["a joiner at the start", "\u200Dfile.txt", "file.txt"],
    ["tag characters", "flag\u{E0067}\u{E0062}.png", "flag.png"],
  ])("%s", (_, name, shown) => {
    expect(safeName(name)).toBe(shown);
  });

  it.each([
    ["an emoji sequence", "\u{1F469}\u200D\u{1F4BB} notes.txt"],
    ["a Persian word with its non-joiner", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.pdf"],
    ["a Devanagari conjunct with a joiner", "\u0915\u094D\u200D\u0937.txt"],
    ["Hebrew without controls", "\u05D3\u05D5\u05D7.pdf"],
  ])("keeps %s as it is", (_, name) => {
    expect(safeName(name)).toBe(name);
  });
});

describe("savedName", () => {
  it.each([
    ["invoice\u202Efdp.exe", "invoice_fdp.exe"],
    ["two\nlines.txt", "two_lines.txt"],
    ["pay\u200Broll.xlsx", "pay_roll.xlsx"],
    ["\u{1F469}\u200D\u{1F4BB}.txt", "\u{1F469}\u200D\u{1F4BB}.txt"],
    ["plain.pdf", "plain.pdf"],
  ])("%j saves as %j", (name, saved) => {
    expect(savedName(name)).toBe(saved);
  });
});

describe("refusing names", () => {
  it.each([
    ["two\nlines", true],
    ["tab\there", true],
    ["bell\u0007", true],
    ["nul\u0000", true],
    ["esc\u001B", true],
    ["c1\u0085", true],
    ["separator\u2028", true],
    ["invoice\u202Efdp.exe", false],
    ["plain name.txt", false],
  ])("%j refused: %s", (name, refused) => {
    expect(nameProblem(name) !== null).toBe(refused);
    expect(fileNameProblem(name) !== null).toBe(refused);
  });

  it("names the file, shown safely, in the refusal", () => {
    expect(fileNameProblem("bad\nname.pdf")).toBe(
      "The name of bad[U+000A]name.pdf contains a control character, such as a line break. Rename it and try again.",
    );
  });
});

describe("DisplayName", () => {
  it("isolates the name and shows its hidden characters", () => {
    const { container } = render(<p>Sent <DisplayName name={"invoice\u202Efdp.exe"} className="n" titled /> to you</p>);
    const bdi = container.querySelector("bdi.n")!;
    expect(bdi.textContent).toBe("invoice[U+202E]fdp.exe");
    expect(bdi.getAttribute("title")).toBe("invoice[U+202E]fdp.exe");
    expect(container.textContent).not.toMatch(/[\u202A-\u202E\u2066-\u2069]/u);
  });
});

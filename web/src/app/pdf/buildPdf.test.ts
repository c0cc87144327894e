// @vitest-environment node
// The writer's bytes at fixed offsets, and every file it writes checked by
// Debian's qpdf; one rendered by pdftoppm to see the picture fill the page.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { buildPdf, type PdfPage } from "./buildPdf.js";
import { pdfNumber } from "./numbers.js";

const dir = mkdtempSync(join(tmpdir(), "vorpin-pdf-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const text = (bytes: Uint8Array) => Buffer.from(bytes).toString("latin1");
const halves = new Uint8Array(readFileSync(new URL("./fixtures/halves-16x8.jpg", import.meta.url)));

let written = 0;
/** Writes the file and runs `qpdf --check` on it; qpdf exits 0 only for a file without errors or warnings. */
function qpdfCheck(bytes: Uint8Array): string {
  const file = join(dir, `check-${written++}.pdf`);
  writeFileSync(file, bytes);
  return execFileSync("qpdf", ["--check", file], { encoding: "utf8" });
}

describe("buildPdf", () => {
  it("writes one page at the offsets the layout fixes", () => {
    const bytes = buildPdf([{ jpeg: new Uint8Array([1, 2, 3, 4]), w: 2, h: 1, pw: 595, ph: 842 }]);
    const file = text(bytes);
    expect(bytes.length).toBe(683);
    const starts = [1, 2, 3, 4, 5].map((n) => file.indexOf(`\n${n} 0 obj\n`) + 1);
    expect(starts).toEqual([19, 68, 125, 255, 420]);
    expect(file.indexOf("xref\n")).toBe(500);
    expect(file.endsWith("startxref\n500\n%%EOF\n")).toBe(true);
    // Each table entry is 20 bytes and names its object's offset.
    const table = file.slice(500).split("\n").slice(2, 8);
    expect(table).toEqual([
      "0000000000 65535 f ",
      "0000000019 00000 n ",
      "0000000068 00000 n ",
      "0000000125 00000 n ",
      "0000000255 00000 n ",
      "0000000420 00000 n ",
    ]);
    expect(file).not.toContain("\r");
  });

  it("starts every file with the header and the line of high bytes", () => {
    const bytes = buildPdf([{ jpeg: halves, w: 16, h: 8, pw: 595, ph: 297.5 }]);
    expect(text(bytes.slice(0, 9))).toBe("%PDF-1.4\n");
    expect([...bytes.slice(9, 19)]).toEqual([0x25, 0xc3, 0xa2, 0xc3, 0xa3, 0xc3, 0x8f, 0xc3, 0x93, 0x0a]);
  });

  it("writes a fractional page size in full and counts its digits in the stream length", () => {
    const bytes = buildPdf([{ jpeg: halves, w: 16, h: 8, pw: 595, ph: 793.3333333333334 }]);
    const file = text(bytes);
    expect(file).toContain("/MediaBox [0 0 595 793.3333333333334]");
    const stream = "q 595 0 0 793.3333333333334 0 0 cm /Im0 Do Q";
    expect(file).toContain(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
    expect(stream.length).toBe(44);
    expect(qpdfCheck(bytes)).toContain("No syntax or stream encoding errors found");
  });

  it("copies the JPEG bytes unchanged and numbers three objects per page", () => {
    const pages: PdfPage[] = [0, 1, 2].map((i) => ({ jpeg: halves, w: 16, h: 8, pw: 400 + i, ph: 200 }));
    const bytes = buildPdf(pages);
    const file = text(bytes);
    expect(file).toContain("/Kids [3 0 R 6 0 R 9 0 R] /Count 3");
    expect(file).toContain("/Im0 10 0 R >> >> /Contents 11 0 R");
    expect(file).toContain("trailer\n<< /Size 12 /Root 1 0 R >>");
    const at = file.indexOf("/DCTDecode /Length 776 >>\nstream\n") + "/DCTDecode /Length 776 >>\nstream\n".length;
    expect(Buffer.from(bytes.slice(at, at + halves.length)).equals(Buffer.from(halves))).toBe(true);
    const check = qpdfCheck(bytes);
    expect(check).toContain("No syntax or stream encoding errors found");
    expect(check).not.toMatch(/WARNING/i);
  });

  it("refuses a list without pages and pages it cannot describe", () => {
    expect(() => buildPdf([])).toThrow("A PDF needs at least one page.");
    const page = { jpeg: halves, w: 16, h: 8, pw: 595, ph: 842 };
    for (const bad of [{ w: 0 }, { h: 1.5 }, { pw: 0 }, { ph: -1 }, { pw: Number.NaN }, { ph: Infinity }]) {
      expect(() => buildPdf([{ ...page, ...bad }])).toThrow(RangeError);
    }
  });

  it("fills the whole page with the picture when rendered", () => {
    // 16 x 8 pixels on a 160 x 80 point page: at 72 dpi the render is 160 x 80, red on the left, blue on the right.
    const file = join(dir, "render.pdf");
    const bytes = buildPdf([{ jpeg: halves, w: 16, h: 8, pw: 160, ph: 80 }]);
    qpdfCheck(bytes);
    writeFileSync(file, bytes);
    const ppm = execFileSync("pdftoppm", ["-r", "72", "-singlefile", file], { maxBuffer: 1 << 22 });
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString("latin1", 0, 32))!;
    const [width, height] = [Number(header[1]), Number(header[2])];
    expect([width, height]).toEqual([160, 80]);
    const pixels = ppm.subarray(header[0].length);
    const at = (x: number, y: number) => [...pixels.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)];
    const near = (got: number[], want: number[]) => got.every((v, i) => Math.abs(v - want[i]!) < 40);
    for (const [x, y] of [[2, 2], [40, 40], [60, 77]]) expect(near(at(x!, y!), [0xd0, 0x20, 0x40])).toBe(true);
    for (const [x, y] of [[100, 2], [120, 40], [157, 77]]) expect(near(at(x!, y!), [0x20, 0x50, 0xd0])).toBe(true);
  });
});

describe("pdfNumber", () => {
  it.each([
    [595, "595"],
    [793.3333333333334, "793.3333333333334"],
    [0.5, "0.5"],
    [1e21, "1000000000000000000000"],
    [1.5e22, "15000000000000000000000"],
    [1.2345e25, "12345000000000000000000000"],
    [1e-6, "0.000001"],
    [1e-7, "0.0000001"],
    [1.5e-7, "0.00000015"],
    [-2.5e-8, "-0.000000025"],
  ])("%s is written as %s", (value, expected) => {
    expect(pdfNumber(value)).toBe(expected);
    expect(Number(pdfNumber(value))).toBe(value);
  });

  it("gives a page of 1e21 points in plain digits", () => {
    const file = text(buildPdf([{ jpeg: halves, w: 16, h: 8, pw: 1e21, ph: 1e-7 }]));
    expect(file).toContain("/MediaBox [0 0 1000000000000000000000 0.0000001]");
    expect(file).not.toMatch(/\de[+-]?\d/);
  });
});

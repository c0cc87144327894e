import { zipSync, strToU8 } from "fflate";
import { describe, expect, it } from "vitest";
import { cleanCss, cleanDocument } from "./clean.js";
import { cleanRelationships, NOT_SAFE, safePackage, TOO_LARGE_SAFELY, unzipWithin } from "./officePackage.js";
import { columnNumber, readSheets } from "./sheet.js";
import { fitDistance } from "./model/modelScene.js";
import { sizeLabel } from "./model/size.js";

/** Makes every entry of an archive claim `bytes` uncompressed, in its local and central headers. */
function claimSize(archive: Uint8Array, bytes: number): Uint8Array {
  const out = archive.slice();
  const view = new DataView(out.buffer);
  for (let i = 0; i + 4 <= out.length; i++) {
    const sig = view.getUint32(i, true);
    if (sig === 0x04034b50) view.setUint32(i + 22, bytes, true);
    if (sig === 0x02014b50) view.setUint32(i + 24, bytes, true);
  }
  return out;
}

const rels = (body: string) => `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${body}</Relationships>`;

describe("office packages", () => {
  const small = { entries: 4, entryBytes: 1_000, totalBytes: 1_500 };

  it.each([
    ["more entries than allowed", () => zipSync(Object.fromEntries(Array.from({ length: 5 }, (_, i) => [`e${i}.xml`, strToU8("x")])))],
    ["an entry that inflates past its limit while claiming little", () => claimSize(zipSync({ "a.xml": new Uint8Array(5_000) }), 10)],
    ["entries that together inflate past the total", () => zipSync({ "a.xml": new Uint8Array(900), "b.xml": new Uint8Array(900) })],
  ])("refuses %s with the too-large sentence", (_what, make) => {
    expect(() => unzipWithin(make(), small)).toThrow(TOO_LARGE_SAFELY);
  });

  it("reads a package within the caps, and refuses bytes that are no archive", () => {
    const entries = unzipWithin(zipSync({ "a.xml": strToU8("<a/>"), "b/c.xml": new Uint8Array(500) }), small);
    expect([...entries.keys()]).toEqual(["a.xml", "b/c.xml"]);
    expect(() => unzipWithin(strToU8("not a zip at all"), small)).toThrow(NOT_SAFE);
  });

  it("removes relationships that leave the package and keeps the rest", () => {
    const cleaned = cleanRelationships(rels(
      `<Relationship Id="a" Target="media/one.png"/>` +
      `<Relationship Id="b" Target="http://tracker.example/x.png" TargetMode="External"/>` +
      `<Relationship Id="c" Target="https://tracker.example/y.png"/>` +
      `<Relationship Id="d" Target="//tracker.example/z.png"/>` +
      `<Relationship Id="e" Target="\\\\share\\z.png"/>` +
      `<Relationship Id="f" Target="file:///etc/passwd"/>`,
    ))!;
    const ids = Array.from(new DOMParser().parseFromString(cleaned, "application/xml").getElementsByTagName("Relationship")).map((r) => r.getAttribute("Id"));
    expect(ids).toEqual(["a"]);
    expect(cleanRelationships(rels(`<Relationship Id="a" Target="media/one.png"/>`))).toBeNull();
    expect(() => cleanRelationships("<Relationships><broken")).toThrow(NOT_SAFE);
  });

  it("rezips a package whose relationships changed, and a broken relationship part stops it", () => {
    const doc = zipSync({
      "word/document.xml": strToU8("<w:document/>"),
      "word/_rels/document.xml.rels": strToU8(rels(`<Relationship Id="p" Target="http://t.example/p.png" TargetMode="External"/>`)),
    });
    const safe = safePackage(doc);
    expect(safe.bytes).not.toBe(doc);
    const again = unzipWithin(safe.bytes);
    expect(new TextDecoder().decode(again.get("word/_rels/document.xml.rels"))).not.toContain("t.example");
    expect(() => safePackage(zipSync({ "_rels/.rels": strToU8("<oops") }))).toThrow(NOT_SAFE);
  });
});

describe("the spreadsheet reader", () => {
  const workbook = (sheets: string) => `<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>${sheets}</sheets></workbook>`;
  const sheet = (rows: string) => `<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${rows}</sheetData></worksheet>`;
  const enc = (s: string) => strToU8(s);

  it("reads shared, inline and boolean cells by their references, with rows and columns where they stand", () => {
    const entries = new Map<string, Uint8Array>([
      ["xl/workbook.xml", enc(workbook(`<sheet name="Money" r:id="r1"/><sheet r:id="r2"/>`))],
      ["xl/_rels/workbook.xml.rels", enc(rels(`<Relationship Id="r1" Target="worksheets/sheet1.xml"/><Relationship Id="r2" Target="/xl/worksheets/sheet2.xml"/>`))],
      ["xl/sharedStrings.xml", enc(`<sst><si><t>Month</t></si><si><r><t>Am</t></r><r><t>ount</t></r></si></sst>`)],
      ["xl/worksheets/sheet1.xml", enc(sheet(
        `<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>` +
        `<row r="3"><c r="A3" t="inlineStr"><is><t>May</t></is></c><c r="B3" t="b"><v>1</v></c><c r="C3"><v>1200</v></c></row>`,
      ))],
      ["xl/worksheets/sheet2.xml", enc(sheet(""))],
    ]);
    const [money, second] = readSheets(entries);
    expect(money).toEqual({ name: "Money", cut: false, rows: [["Month", "", "Amount"], [], ["May", "TRUE", "1200"]] });
    expect(second).toEqual({ name: "Sheet 2", rows: [], cut: false });
  });

  it("cuts at the 51st column and the 2,001st row", () => {
    expect(columnNumber("AZ")).toBe(52);
    const wide = sheet(`<row r="3"><c r="A3"><v>1</v></c><c r="AZ3"><v>2</v></c></row>`);
    const tall = sheet(Array.from({ length: 2_002 }, (_, i) => `<row r="${i + 1}"><c r="A${i + 1}"><v>${i + 1}</v></c></row>`).join(""));
    const read = (xml: string) => readSheets(new Map([
      ["xl/workbook.xml", enc(workbook(`<sheet name="S" r:id="r1"/>`))],
      ["xl/_rels/workbook.xml.rels", enc(rels(`<Relationship Id="r1" Target="worksheets/s.xml"/>`))],
      ["xl/worksheets/s.xml", enc(xml)],
    ]))[0]!;
    expect(read(wide)).toMatchObject({ cut: true, rows: [[], [], ["1"]] });
    const t = read(tall);
    expect([t.cut, t.rows.length, t.rows.at(-1)]).toEqual([true, 2_000, ["2000"]]);
  });
});

describe("cleaning rendered documents", () => {
  const clean = (html: string) => {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    cleanDocument(holder);
    return holder.innerHTML;
  };

  it.each([
    [`<img src="http://t.example/a.png" alt="x">`, ``],
    [`<img src="blob:http://app/1" alt="x">`, `<img src="blob:http://app/1" alt="x">`],
    [`<img src="data:image/png;base64,AA" srcset="https://t.example/2x.png 2x">`, `<img src="data:image/png;base64,AA">`],
    [`<video poster="https://t.example/p.jpg"></video>`, `<video></video>`],
    [`<table background="https://t.example/b.jpg"></table>`, `<table></table>`],
    [`<p style="background:url('https://t.example/b.png') red">a</p>`, `<p style="background:none red">a</p>`],
    [`<style>@import url(https://t.example/a.css); p{background:url(https://t.example/c.png)} q{background:url(data:image/png;base64,AA)}</style>`,
      `<style> p{background:none} q{background:url(data:image/png;base64,AA)}</style>`],
    [`<svg><image href="https://t.example/i.png"></image><use href="#x"></use></svg>`, `<svg><image></image><use href="#x"></use></svg>`],
    [`<a href="https://example.com/x" onclick="steal()">go</a>`, `<a href="https://example.com/x" target="_blank" rel="noopener noreferrer">go</a>`],
    [`<a href="javascript:alert(1)">x</a>`, `<a target="_blank" rel="noopener noreferrer">x</a>`],
    [`<script>alert(1)</script><iframe srcdoc="x"></iframe><form action="https://t.example"><button formaction="x">b</button></form><p>kept</p>`, `<p>kept</p>`],
  ])("%s", (input, output) => {
    expect(clean(input)).toBe(output);
  });

  it("leaves CSS that loads nothing alone", () => {
    expect(cleanCss("p { color: red }")).toBe("p { color: red }");
  });
});

describe("3D model helpers", () => {
  it("labels sizes with one decimal under 10 and fits the camera to the largest side", () => {
    expect(sizeLabel([2.5, 120, 30])).toBe("2.5 × 120 × 30");
    expect(sizeLabel([0, 9.96, 10.4])).toBe("0.0 × 10.0 × 10");
    expect(fitDistance(0)).toBeCloseTo(fitDistance(2));
    expect(fitDistance(20)).toBeCloseTo(10 / Math.sin((20 * Math.PI) / 180) * 1.15);
  });
});

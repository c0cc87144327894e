// A small spreadsheet reader: the sheets of an xlsx package as rows of text,
// cut at 2,000 rows and 50 columns.
export const SHEET_ROWS = 2_000;
export const SHEET_COLUMNS = 50;
export const SHEET_PART_LIMIT = 41_943_040;

export interface Sheet {
  name: string;
  rows: string[][];
  cut: boolean;
}

const decoder = new TextDecoder();

function parse(data: Uint8Array | undefined): Document | null {
  if (!data) return null;
  const doc = new DOMParser().parseFromString(decoder.decode(data), "application/xml");
  return doc.getElementsByTagName("parsererror").length > 0 ? null : doc;
}

const byLocal = (node: Document | Element, name: string) => Array.from(node.getElementsByTagNameNS("*", name));
const childrenNamed = (node: Element, name: string) => Array.from(node.children).filter((c) => c.localName === name);

/** Column letters as a number, A = 1. */
export function columnNumber(letters: string): number {
  let n = 0;
  for (const ch of letters.toUpperCase()) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n;
}

const textOf = (el: Element) => byLocal(el, "t").map((t) => t.textContent ?? "").join("");

/** Reads the sheets from the package's entries (already unzipped under the package caps). */
export function readSheets(entries: Map<string, Uint8Array>): Sheet[] {
  const part = (name: string) => {
    const data = entries.get(name);
    return data && data.length < SHEET_PART_LIMIT ? data : undefined;
  };
  const shared = parse(part("xl/sharedStrings.xml"));
  const strings = shared ? childrenNamed(shared.documentElement, "si").map(textOf) : [];
  const workbook = parse(part("xl/workbook.xml"));
  const rels = parse(part("xl/_rels/workbook.xml.rels"));
  if (!workbook) return [];
  const targets = new Map<string, string>();
  for (const rel of rels ? byLocal(rels, "Relationship") : []) {
    let target = rel.getAttribute("Target") ?? "";
    if (target.startsWith("/")) target = target.slice(1);
    if (!target.startsWith("xl/")) target = "xl/" + target;
    targets.set(rel.getAttribute("Id") ?? "", target);
  }
  return byLocal(workbook, "sheet").map((sheetEl, position) => {
    const rid = sheetEl.getAttributeNS("http://schemas.openxmlformats.org/officeDocument/2006/relationships", "id") ?? sheetEl.getAttribute("r:id") ?? "";
    const name = sheetEl.getAttribute("name") || `Sheet ${position + 1}`;
    const doc = parse(part(targets.get(rid) ?? ""));
    return doc ? readSheet(doc, name, strings) : { name, rows: [], cut: false };
  });
}

function readSheet(doc: Document, name: string, strings: string[]): Sheet {
  const rows: string[][] = [];
  let cut = false;
  let nextRow = 1;
  for (const rowEl of byLocal(doc, "row")) {
    const number = Number(rowEl.getAttribute("r")) || nextRow;
    nextRow = number + 1;
    if (number > SHEET_ROWS) {
      cut = true;
      break;
    }
    const cells: string[] = [];
    let nextColumn = 1;
    for (const cell of childrenNamed(rowEl, "c")) {
      const ref = /^([A-Z]+)\d*$/i.exec(cell.getAttribute("r") ?? "");
      const column = ref ? columnNumber(ref[1]!) : nextColumn;
      nextColumn = column + 1;
      if (column > SHEET_COLUMNS) {
        cut = true;
        continue;
      }
      cells[column - 1] = cellValue(cell, strings);
    }
    rows[number - 1] = Array.from(cells, (c) => c ?? "");
  }
  // Rows that were never written stay as empty rows between written ones.
  const filled = Array.from(rows, (r) => r ?? []);
  while (filled.length > 0 && filled[filled.length - 1]!.every((c) => c === "")) filled.pop();
  return { name, rows: filled, cut };
}

function cellValue(cell: Element, strings: string[]): string {
  const type = cell.getAttribute("t");
  const value = childrenNamed(cell, "v")[0]?.textContent ?? "";
  if (type === "s") return strings[Number(value)] ?? "";
  if (type === "inlineStr") return childrenNamed(cell, "is").map(textOf).join("");
  if (type === "b") return value === "1" ? "TRUE" : "FALSE";
  return value;
}

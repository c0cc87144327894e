// The client's one PDF writer: each page one baseline RGB JPEG drawn over the
// whole page, written byte for byte as PDF 1.4 with no library. Every part is
// gathered with its length and copied once into the result.
import { joinBytes } from "../files/bytes.js";
import { pdfNumber } from "./numbers.js";

export interface PdfPage {
  /** A baseline JPEG in RGB colour, as a canvas makes it. */
  jpeg: Uint8Array;
  /** The picture's size in pixels. */
  w: number;
  h: number;
  /** The page's size in points (1/72 inch). */
  pw: number;
  ph: number;
}

const encoder = new TextEncoder();
// "%" and the UTF-8 form of four high characters: marks the file as binary.
const HIGH_BYTES = new Uint8Array([0x25, 0xc3, 0xa2, 0xc3, 0xa3, 0xc3, 0x8f, 0xc3, 0x93, 0x0a]);

function checkPage(page: PdfPage, index: number): void {
  const where = `Page ${index + 1}`;
  if (!(page.jpeg instanceof Uint8Array)) throw new TypeError(`${where} has no JPEG bytes.`);
  for (const key of ["w", "h"] as const) {
    if (!Number.isSafeInteger(page[key]) || page[key] <= 0) throw new RangeError(`${where}: ${key} must be a whole number above 0.`);
  }
  for (const key of ["pw", "ph"] as const) {
    if (!Number.isFinite(page[key]) || page[key] <= 0) throw new RangeError(`${where}: ${key} must be a number above 0.`);
  }
}

/** The whole file; a list without pages is refused, since no reader opens a file of none. */
export function buildPdf(pages: readonly PdfPage[]): Uint8Array {
  if (pages.length === 0) throw new RangeError("A PDF needs at least one page.");
  pages.forEach(checkPage);
  const parts: Uint8Array[] = [];
  const offsets: number[] = [];
  let length = 0;
  const add = (part: Uint8Array | string) => {
    const bytes = typeof part === "string" ? encoder.encode(part) : part;
    parts.push(bytes);
    length += bytes.length;
  };
  const object = (n: number, body: (Uint8Array | string)[]) => {
    offsets[n] = length;
    add(`${n} 0 obj\n`);
    for (const piece of body) add(piece);
    add("\nendobj\n");
  };

  add("%PDF-1.4\n");
  add(HIGH_BYTES);
  const n = pages.length;
  object(1, ["<< /Type /Catalog /Pages 2 0 R >>"]);
  const kids = pages.map((_, i) => `${3 + 3 * i} 0 R`).join(" ");
  object(2, [`<< /Type /Pages /Kids [${kids}] /Count ${n} >>`]);
  pages.forEach((page, i) => {
    const p = 3 + 3 * i;
    const pw = pdfNumber(page.pw);
    const ph = pdfNumber(page.ph);
    object(p, [
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pw} ${ph}] /Resources << /XObject << /Im0 ${p + 1} 0 R >> >> /Contents ${p + 2} 0 R >>`,
    ]);
    object(p + 1, [
      `<< /Type /XObject /Subtype /Image /Width ${page.w} /Height ${page.h} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${page.jpeg.length} >>\nstream\n`,
      page.jpeg,
      "\nendstream",
    ]);
    const stream = `q ${pw} 0 0 ${ph} 0 0 cm /Im0 Do Q`;
    object(p + 2, [`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`]);
  });

  const size = 3 + 3 * n;
  const xref = length;
  let table = `xref\n0 ${size}\n0000000000 65535 f \n`;
  for (let i = 1; i < size; i++) table += `${String(offsets[i]).padStart(10, "0")} 00000 n \n`;
  add(table);
  add(`trailer\n<< /Size ${size} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);

  return joinBytes(parts, length);
}

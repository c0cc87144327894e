// The PDF writer loads on first use: exports of polls, task reports and boards call this.
export type { PdfPage } from "./buildPdf.js";

export async function loadPdfWriter(): Promise<typeof import("./buildPdf.js").buildPdf> {
  return (await import("./buildPdf.js")).buildPdf;
}

// Zips for the import tests and benchmark, made on the spot (never committed).
import { randomBytes } from "node:crypto";
import { zipSync } from "fflate";

/** The table a database export would hold: `rows` tasks over three sections. */
export function taskTable(rows: number): string {
  const stages = ["To do", "Doing", "Review"];
  const lines = ["Name,Status,Priority,Due,Tags,Notes"];
  for (let i = 1; i <= rows; i++) {
    lines.push(`Imported task ${i},${stages[i % 3]},${i % 7 === 0 ? "High" : "Normal"},2027-0${1 + (i % 9)}-1${i % 10},${i % 5 === 0 ? "Imported" : ""},"Line one, with a comma"`);
  }
  return lines.join("\n") + "\n";
}

/**
 * About `mb` MB of zip: the table as tasks_all.csv beside CSV files of
 * random text (each over the table limit, as a big export's other tables are).
 */
export function bigExport(mb: number, rows = 300): Uint8Array {
  const files: Record<string, Uint8Array> = { "Export/Tasks tasks_all.csv": new TextEncoder().encode(taskTable(rows)) };
  const per = 8 * 1_048_576;
  // Random base64 (with line breaks) deflates to about 0.79 of its size; stay under `mb`.
  const count = Math.floor((mb * 1_048_576) / (per * 0.8));
  for (let i = 0; i < count; i++) {
    files[`Export/attachments ${i}.csv`] = new TextEncoder().encode("Blob\n" + randomBytes((per * 3) / 4).toString("base64").replace(/(.{76})/g, "$1\n"));
  }
  return zipSync(files, { level: 1 });
}

/** A zip whose inner zip says it unpacks to 100 bytes and unpacks to `mb` MB. */
export function lyingBomb(mb: number): Uint8Array {
  const inner = zipSync({ "tasks.csv": new Uint8Array(mb * 1_048_576).fill(48) }, { level: 0 });
  const zip = zipSync({ "inner.zip": inner, "notes_all.csv": new TextEncoder().encode(taskTable(3)) });
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  for (let i = 0; i + 4 <= zip.length; i++) {
    const sig = view.getUint32(i, true);
    if (sig === 0x04034b50 && zip[i + 30] === 0x69 /* "i" of inner.zip */) view.setUint32(i + 22, 100, true);
    if (sig === 0x02014b50 && zip[i + 46] === 0x69) view.setUint32(i + 24, 100, true);
  }
  return zip;
}

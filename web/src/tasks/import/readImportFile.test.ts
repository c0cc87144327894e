import { zipSync, type Zippable } from "fflate";
import { describe, expect, it } from "vitest";
import { checkImportFile, FILE_TEXTS, IMPORT_LIMITS, ImportFileError, MAX_OVERSHOOT, readImportFile, type ImportLimits } from "./readImportFile.js";

const enc = new TextEncoder();
const MB = 1_048_576;

const zipFile = (files: Zippable, name = "export.zip") => new File([zipSync(files)], name, { type: "application/zip" });

/** Rewrites every declared unpacked size in a zip (local headers and directory) to `size`. */
function declareSize(zip: Uint8Array, size: number): Uint8Array<ArrayBuffer> {
  const out = zip.slice();
  const view = new DataView(out.buffer);
  for (let i = 0; i + 4 <= out.length; i++) {
    const sig = view.getUint32(i, true);
    if (sig === 0x04034b50) view.setUint32(i + 22, size, true);
    if (sig === 0x02014b50) view.setUint32(i + 24, size, true);
  }
  return out;
}

async function outcome(file: File, limits?: Partial<ImportLimits>) {
  try {
    const table = await readImportFile(file, { ...IMPORT_LIMITS, ...limits });
    return { table: table.name, text: table.text };
  } catch (e) {
    if (!(e instanceof ImportFileError)) throw e;
    return { error: e.message, inflated: e.inflated };
  }
}

describe("choosing the file", () => {
  it("refuses by size and kind before reading anything", () => {
    const cases: [{ name: string; type: string; size: number }, string | null][] = [
      [{ name: "big.csv", type: "text/csv", size: 7 * MB }, FILE_TEXTS.fileTooBig],
      [{ name: "export.zip", type: "", size: 50 * MB }, null],
      [{ name: "EXPORT.ZIP", type: "", size: 61 * MB }, FILE_TEXTS.zipTooBig],
      [{ name: "data", type: "application/zip", size: 10 }, null],
      [{ name: "tasks.TXT", type: "", size: 10 }, null],
      [{ name: "tasks", type: "text/csv", size: 10 }, null],
      [{ name: "board.json", type: "application/json", size: 10 }, FILE_TEXTS.notCsv],
    ];
    for (const [file, want] of cases) expect([file.name, checkImportFile(file)]).toEqual([file.name, want]);
  });
});

describe("reading a zip", () => {
  it("takes the table ending _all.csv, else the largest, by its last path part", async () => {
    const csv = (rows: number) => enc.encode("Name\n" + "task\n".repeat(rows));
    expect(await outcome(zipFile({ "Tasks abc/Tasks abc.csv": csv(50), "Tasks abc/Tasks abc_ALL.csv": csv(3), "notes.md": csv(400) })))
      .toEqual({ table: "Tasks abc_ALL.csv", text: "Name\n" + "task\n".repeat(3) });
    expect((await outcome(zipFile({ "a.csv": csv(2), "deep/b.csv": csv(9), "c.txt": csv(90) }))).table).toBe("b.csv");
  });

  it("opens zips inside a zip two levels deep and no deeper", async () => {
    const table = { "t_all.csv": enc.encode("Name\nx\n") };
    expect((await outcome(zipFile({ "inner.zip": zipSync(table) }))).table).toBe("t_all.csv");
    expect(await outcome(zipFile({ "middle.zip": zipSync({ "inner.zip": zipSync(table) }) }))).toMatchObject({ error: FILE_TEXTS.noTable });
  });

  it("gives each cap's sentence, counting what actually unpacks rather than what the zip declares", async () => {
    const zeros = (n: number) => new Uint8Array(n).fill(48);
    const cases: [string, File, Partial<ImportLimits>, string][] = [
      // The table itself is too big, though another small one is there.
      ["table", zipFile({ "x_all.csv": zeros(3000), "y.csv": zeros(10) }), { table: 2000 }, FILE_TEXTS.tableTooBig],
      // Each file is small; together they unpack past the total.
      ["total", zipFile(Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`p${i}.csv`, zeros(1000)]))), { inflated: 10_000 }, FILE_TEXTS.inflatedTooBig],
      ["entries", zipFile(Object.fromEntries(Array.from({ length: 30 }, (_, i) => [`e${i}.md`, zeros(1)]))), { entries: 25 }, FILE_TEXTS.tooManyEntries],
      // A nested zip that says it holds 100 bytes but unpacks to far more than an entry may.
      ["lying entry", new File([declareSize(zipSync({ "inner.zip": zipSync({ "t.csv": zeros(200_000) }, { level: 0 }) }), 100)], "x.zip"),
        { entry: 50_000 }, FILE_TEXTS.entryTooBig],
      ["not a zip", new File([enc.encode("Name\nA task\n")], "tasks.zip"), {}, FILE_TEXTS.unreadable],
      ["corrupt", new File([corrupted(zipSync({ "t.csv": enc.encode("Name\n" + "row of text\n".repeat(500)) }))], "x.zip"), {}, FILE_TEXTS.unreadable],
    ];
    for (const [what, file, limits, sentence] of cases) expect([what, (await outcome(file, limits)).error]).toEqual([what, sentence]);
  });

  it("stops inflating a bomb at the cap instead of unpacking it whole", async () => {
    // A 32 MB stored zip of one byte deflates to kilobytes; the outer zip claims it is 100 bytes.
    const zeros = new Uint8Array(32 * MB).fill(48);
    const bomb = declareSize(zipSync({ "inner.zip": zipSync({ "t.csv": zeros }, { level: 0 }) }), 100);
    expect(bomb.length).toBeLessThan(MB);
    const entry = 8 * MB;
    const got = await outcome(new File([bomb], "bomb.zip"), { entry });
    expect(got).toMatchObject({ error: FILE_TEXTS.entryTooBig });
    expect((got as { inflated: number }).inflated).toBeLessThanOrEqual(entry + MAX_OVERSHOOT);
    // A CSV bomb stops at the table limit and is refused as the table.
    const table = await outcome(new File([declareSize(zipSync({ "t.csv": zeros }), 100)], "bomb.zip"));
    expect(table).toMatchObject({ error: FILE_TEXTS.tableTooBig });
    expect((table as { inflated: number }).inflated).toBeLessThanOrEqual(IMPORT_LIMITS.table + MAX_OVERSHOOT);
  }, 30_000);
});

/** Damages the deflate data of the first entry, keeping the headers whole. */
function corrupted(zip: Uint8Array): Uint8Array<ArrayBuffer> {
  const out = zip.slice();
  const nameLength = out[26]! | (out[27]! << 8);
  const start = 30 + nameLength;
  for (let i = start; i < start + 40; i++) out[i] = 0xff;
  return out;
}

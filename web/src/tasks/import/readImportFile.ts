// Reads the file chosen for a task import: a CSV as it is, or the table inside
// a zip. Sizes written in a zip are only used to skip entries early: what is
// counted is what inflating actually yields, and reading stops at each cap.
import type { Unzip as UnzipStream, UnzipFile } from "fflate";
import { joinBytes } from "../../app/files/index.js";

export interface ImportLimits {
  /** A CSV or text file. */
  file: number;
  /** A zip file. */
  zip: number;
  /** One entry of a zip, unpacked. */
  entry: number;
  /** The table taken from a zip. */
  table: number;
  /** Bytes unpacked from the whole zip, nested zips included. */
  inflated: number;
  /** Entries of the whole zip, nested zips included. */
  entries: number;
}

export const IMPORT_LIMITS: ImportLimits = {
  file: 6_291_456,
  zip: 62_914_560,
  entry: 41_943_040,
  table: 6_291_456,
  inflated: 268_435_456,
  entries: 10_000,
};

export class ImportFileError extends Error {
  /** Bytes unpacked before reading stopped. */
  inflated = 0;
}

// Input is fed to the inflater in slices, and the caps are checked after each.
// Deflate unpacks at most 1,032 bytes per byte, so one slice can pass a cap by
// about 16.5 MB at worst; smaller slices cost more time per megabyte.
const SLICE = 16_384;
export const MAX_OVERSHOOT = SLICE * 1032;

export const FILE_TEXTS = {
  fileTooBig: "That file is over 6 MB.",
  zipTooBig: "That .zip is over 60 MB. Unzip it and choose the CSV inside.",
  notCsv: "Choose a .csv file, or the .zip Notion gives you.",
  noTable: "There is no table (.csv) in that .zip. In Notion, export the database itself with Markdown & CSV.",
  tableTooBig: "The table in that .zip is over 6 MB. Export fewer rows at a time.",
  unreadable: "That .zip could not be opened.",
  entryTooBig: "A file inside that .zip unpacks to more than 40 MB, so it was not read. Unzip it and choose the CSV inside.",
  inflatedTooBig: "That .zip unpacks to more than 256 MB, so it was not read. Unzip it and choose the CSV inside.",
  tooManyEntries: "That .zip holds more than 10,000 files, so it was not read. Unzip it and choose the CSV inside.",
};

export interface ImportTable {
  name: string;
  text: string;
  /** Bytes unpacked to find it (0 for a plain CSV). */
  inflated: number;
}

export const isZip = (file: { name: string; type: string }) => file.name.toLowerCase().endsWith(".zip") || file.type === "application/zip";

/** The checks made before anything is read. */
export function checkImportFile(file: { name: string; type: string; size: number }, limits = IMPORT_LIMITS): string | null {
  const name = file.name.toLowerCase();
  if (isZip(file)) return file.size > limits.zip ? FILE_TEXTS.zipTooBig : null;
  if (file.size > limits.file) return FILE_TEXTS.fileTooBig;
  if (!name.endsWith(".csv") && !name.endsWith(".txt") && file.type !== "text/csv") return FILE_TEXTS.notCsv;
  return null;
}

const lastPart = (path: string) => path.split("/").pop() ?? path;
const decode = (bytes: Uint8Array) => new TextDecoder("utf-8").decode(bytes);

interface Found {
  name: string;
  /** Bytes unpacked, counted up to one past the table limit. */
  size: number;
  bytes: Uint8Array[] | null;
}

interface Reading {
  limits: ImportLimits;
  inflated: number;
  entries: number;
  tables: Found[];
  failure: string | null;
}

/** What is done with the entry being unpacked. */
interface Plan {
  kind: "skip" | "table" | "zip";
  name: string;
  size: number;
  chunks: Uint8Array[];
  done: boolean;
}

type Fflate = typeof import("fflate");

/**
 * Unpacks the entries of one zip level from a stream of its bytes. Every
 * entry goes through our own decoder, which counts what inflating yields and
 * stops feeding the inflater once a cap is passed.
 */
async function readLevel(ff: Fflate, chunks: AsyncIterable<Uint8Array>, level: number, r: Reading): Promise<void> {
  let current: Plan | null = null;
  const nested: Plan[] = [];
  const fail = (text: string) => {
    r.failure ??= text;
  };
  const take = (plan: Plan, data: Uint8Array) => {
    if (r.failure || plan.kind === "skip" || data.length === 0) return;
    r.inflated += data.length;
    if (r.inflated > r.limits.inflated) return fail(FILE_TEXTS.inflatedTooBig);
    plan.size += data.length;
    if (plan.kind === "zip") {
      if (plan.size > r.limits.entry) return fail(FILE_TEXTS.entryTooBig);
      plan.chunks.push(data);
    } else if (plan.size > r.limits.table) {
      // Too big to be the table; its size is all that is needed now.
      plan.chunks = [];
      plan.kind = "skip";
      r.tables.push({ name: plan.name, size: plan.size, bytes: null });
    } else plan.chunks.push(data);
  };
  const finish = (plan: Plan) => {
    if (plan.done) return;
    plan.done = true;
    if (plan.kind === "table") r.tables.push({ name: plan.name, size: plan.size, bytes: plan.chunks });
    if (plan.kind === "zip") nested.push(plan);
  };
  class Counted {
    static compression = 8;
    ondata: (err: Error | null, data: Uint8Array, final: boolean) => void = () => {};
    protected readonly plan = current!;
    private readonly inflate: InstanceType<Fflate["Inflate"]> | null;
    constructor() {
      this.inflate = this.plan.kind === "skip" ? null : new ff.Inflate((data, final) => this.out(data, final));
    }
    private out(data: Uint8Array, final: boolean) {
      take(this.plan, data);
      if (final) finish(this.plan);
    }
    push(chunk: Uint8Array, final: boolean) {
      // Once a cap is passed or the entry is not wanted, nothing more is inflated.
      if (!this.inflate || this.plan.kind === "skip" || r.failure) {
        if (final) finish(this.plan);
        return;
      }
      try {
        if (chunk.length === 0) this.inflate.push(chunk, final);
        for (let at = 0; at < chunk.length; at += SLICE) {
          if ((this.plan.kind as Plan["kind"]) === "skip" || r.failure) break;
          this.inflate.push(chunk.subarray(at, at + SLICE), final && at + SLICE >= chunk.length);
        }
        if (final) finish(this.plan);
      } catch {
        fail(FILE_TEXTS.unreadable);
      }
    }
  }
  class Stored extends Counted {
    static override compression = 0;
    override push(chunk: Uint8Array, final: boolean) {
      if (this.plan.kind !== "skip" && !r.failure) take(this.plan, chunk);
      if (final) finish(this.plan);
    }
  }
  const unzip: UnzipStream = new ff.Unzip((file: UnzipFile) => {
    if (r.failure) return;
    if (++r.entries > r.limits.entries) return fail(FILE_TEXTS.tooManyEntries);
    const name = file.name.toLowerCase();
    const declared = file.originalSize;
    const wanted = !name.endsWith("/") && (declared === undefined || declared < r.limits.entry);
    const kind = !wanted ? "skip" : name.endsWith(".csv") ? "table" : name.endsWith(".zip") && level < 2 ? "zip" : "skip";
    current = { kind, name: lastPart(file.name), size: 0, chunks: [], done: false };
    if (file.compression !== 0 && file.compression !== 8) current.kind = "skip";
    const plan = current;
    file.ondata = (err, _data, final) => {
      if (err && plan.kind !== "skip") fail(FILE_TEXTS.unreadable);
      // An empty entry never reaches a decoder.
      else if (final) finish(plan);
    };
    // Started at once, so that fflate keeps no compressed bytes of skipped entries.
    try {
      file.start();
    } catch {
      plan.kind = "skip";
    }
  });
  unzip.register(Counted);
  unzip.register(Stored);
  try {
    for await (const chunk of chunks) {
      if (r.failure) break;
      unzip.push(chunk, false);
    }
    if (!r.failure) unzip.push(new Uint8Array(0), true);
  } catch {
    fail(FILE_TEXTS.unreadable);
  }
  for (const zip of nested) {
    if (r.failure) return;
    const parts = zip.chunks;
    zip.chunks = [];
    await readLevel(ff, (async function* () {
      while (parts.length > 0) yield parts.shift()!;
    })(), level + 1, r);
  }
}

/** The file in pieces of a megabyte, so a big zip is never held whole. */
async function* fileChunks(file: Blob): AsyncIterable<Uint8Array> {
  for (let at = 0; at < file.size; at += 1_048_576) {
    yield new Uint8Array(await file.slice(at, at + 1_048_576).arrayBuffer());
  }
}

/** The table inside a zip: the one named *_all.csv, else the largest. */
export async function readZipTable(file: Blob, limits = IMPORT_LIMITS): Promise<ImportTable> {
  const ff = await import("fflate");
  const r: Reading = { limits, inflated: 0, entries: 0, tables: [], failure: null };
  await readLevel(ff, fileChunks(file), 1, r);
  const refuse = (text: string) => Object.assign(new ImportFileError(text), { inflated: r.inflated });
  if (r.failure) throw refuse(r.failure);
  // Bytes in which no entry starts are no zip at all.
  if (r.entries === 0) throw refuse(FILE_TEXTS.unreadable);
  if (r.tables.length === 0) throw refuse(FILE_TEXTS.noTable);
  const all = r.tables.find((t) => t.name.toLowerCase().endsWith("_all.csv"));
  const chosen = all ?? r.tables.reduce((a, b) => (b.size > a.size ? b : a));
  if (chosen.bytes === null || chosen.size > limits.table) throw refuse(FILE_TEXTS.tableTooBig);
  return { name: chosen.name, text: decode(joinBytes(chosen.bytes, chosen.size)), inflated: r.inflated };
}

/** The chosen file's table, checked; failures are `ImportFileError`s with the sentence to show. */
export async function readImportFile(file: File, limits = IMPORT_LIMITS): Promise<ImportTable> {
  const problem = checkImportFile(file, limits);
  if (problem) throw new ImportFileError(problem);
  if (isZip(file)) return readZipTable(file, limits);
  return { name: file.name, text: decode(new Uint8Array(await file.arrayBuffer())), inflated: 0 };
}

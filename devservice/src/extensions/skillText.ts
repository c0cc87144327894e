// Reading skills as the service does: a SKILL.md's front matter gives its name and
// description, the rest is the instructions; a .zip holds SKILL.md with text files
// beside it. Archives are read by counting the bytes they really unpack to, never by
// the sizes they declare, so a small archive that unpacks to much more is refused.
import { Inflate, Unzip, type UnzipDecoder, type UnzipFile } from "fflate";
import { ApiFailure } from "../errors.js";

export const SKILL_LIMITS = {
  /** The instructions of one skill, in bytes of UTF-8. */
  instructions: 102_400,
  /** Files beside SKILL.md. */
  files: 20,
  skills: 50,
  /** One file beside SKILL.md, as unpacked. */
  fileBytes: 1_048_576,
  /** Everything one archive unpacks to. */
  unpacked: 8_388_608,
  /** Entries of an archive, folders and ignored ones included. */
  entries: 200,
  /** The archive itself (the client refuses more than 3 MB). */
  archive: 3_145_728,
  name: 64,
  description: 1024,
} as const;

export const SKILL_TEXTS = {
  tooLong: "The instructions are over 100 KB. Shorten them or move detail into files beside SKILL.md.",
  tooManyFiles: "A skill holds up to 20 files beside SKILL.md.",
  tooMany: "A workspace holds up to 50 skills. Remove one first.",
  noName: "The skill has no name. Add a front matter with a name, or give one.",
  badName: "A skill's name is 1 to 64 characters without line breaks.",
  badZip: "That .zip could not be read. Make a new one with SKILL.md inside.",
  noSkillFile: "That .zip holds no SKILL.md.",
  unpacksTooBig: "That .zip unpacks to more than the limits allow: up to 100 KB of instructions, 20 files of at most 1 MB each.",
  notText: "Only text files can go beside SKILL.md.",
  archiveTooBig: "That .zip is over 3 MB.",
} as const;

const refuse = (message: string, status = 400) => {
  throw new ApiFailure(status, "skill_refused", message);
};

export interface SkillDraft {
  name: string;
  description: string;
  body: string;
  files: Record<string, string>;
}

const utf8 = new TextDecoder("utf-8", { fatal: true });

function textOf(bytes: Uint8Array): string {
  let text: string;
  try {
    text = utf8.decode(bytes);
  } catch {
    return refuse(SKILL_TEXTS.notText);
  }
  if (text.includes("\u0000")) refuse(SKILL_TEXTS.notText);
  return text.replace(/^\uFEFF/, "");
}

function unquote(value: string): string {
  const v = value.trim();
  if (v.length >= 2 && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith("'") && v.endsWith("'")))) return v.slice(1, -1);
  return v;
}

/** The front matter's name and description, and the instructions after it. */
export function readSkillText(text: string): { name: string | null; description: string; body: string } {
  const clean = text.replace(/^\uFEFF/, "");
  const m = /^---[ \t]*\r?\n([\s\S]*?)\r?\n---[ \t]*(?:\r?\n|$)/.exec(clean);
  if (!m) return { name: null, description: "", body: clean };
  const fields = new Map<string, string>();
  // Only the top-level "key: value" lines count; the front matter is short.
  for (const line of m[1]!.split(/\r?\n/).slice(0, 200)) {
    const kv = /^([A-Za-z_][\w-]*)\s*:\s*(.*)$/.exec(line);
    if (kv) fields.set(kv[1]!.toLowerCase(), unquote(kv[2]!));
  }
  const name = fields.get("name")?.trim() || null;
  return { name, description: (fields.get("description") ?? "").trim().slice(0, SKILL_LIMITS.description), body: clean.slice(m[0].length) };
}

export function checkSkillName(name: string): string {
  const trimmed = name.trim();
  if (trimmed === "" || trimmed.length > SKILL_LIMITS.name || /[\u0000-\u001f\u007f]/.test(trimmed)) refuse(SKILL_TEXTS.badName);
  return trimmed;
}

/** A skill from a SKILL.md text, with the name given when the text has none. */
export function skillFromText(text: string, givenName: string | null, files: Record<string, string> = {}): SkillDraft {
  const read = readSkillText(text);
  const name = read.name ?? givenName;
  if (!name) refuse(SKILL_TEXTS.noName);
  if (new TextEncoder().encode(read.body).length > SKILL_LIMITS.instructions) refuse(SKILL_TEXTS.tooLong);
  if (Object.keys(files).length > SKILL_LIMITS.files) refuse(SKILL_TEXTS.tooManyFiles);
  return { name: checkSkillName(name!), description: read.description, body: read.body, files };
}

/** The entries of a .zip as unpacked, counted while unpacking. */
export function unpackSkillZip(zip: Uint8Array): Map<string, Uint8Array> {
  if (zip.length > SKILL_LIMITS.archive) refuse(SKILL_TEXTS.archiveTooBig);
  let failure: string | null = null;
  let unpacked = 0;
  let entries = 0;
  const found = new Map<string, Uint8Array[]>();
  const sizes = new Map<string, number>();
  const fail = (message: string) => {
    failure ??= message;
  };

  // Both decoders count what they hand on; declared sizes play no part.
  const take = (name: string, chunk: Uint8Array) => {
    if (failure) return;
    unpacked += chunk.length;
    const size = (sizes.get(name) ?? 0) + chunk.length;
    sizes.set(name, size);
    const limit = /(^|\/)skill\.md$/i.test(name) ? SKILL_LIMITS.instructions + 4096 : SKILL_LIMITS.fileBytes;
    if (size > limit || unpacked > SKILL_LIMITS.unpacked) return fail(SKILL_TEXTS.unpacksTooBig);
    found.get(name)?.push(chunk.slice());
  };
  class Counted implements UnzipDecoder {
    static compression = 8;
    ondata: UnzipDecoder["ondata"] = () => {};
    private readonly inflate: Inflate;
    constructor(private readonly name: string) {
      this.inflate = new Inflate((chunk) => take(this.name, chunk));
    }
    push(chunk: Uint8Array, final: boolean) {
      try {
        // Small slices keep what one step can unpack small.
        if (chunk.length === 0) this.inflate.push(chunk, final);
        for (let at = 0; at < chunk.length && !failure; at += 1024) this.inflate.push(chunk.subarray(at, at + 1024), final && at + 1024 >= chunk.length);
      } catch {
        fail(SKILL_TEXTS.badZip);
      }
    }
  }
  class Stored implements UnzipDecoder {
    static compression = 0;
    ondata: UnzipDecoder["ondata"] = () => {};
    constructor(private readonly name: string) {}
    push(chunk: Uint8Array) {
      take(this.name, chunk);
    }
  }
  const unzip = new Unzip((file: UnzipFile) => {
    if (failure) return;
    if (++entries > SKILL_LIMITS.entries) return fail(SKILL_TEXTS.unpacksTooBig);
    const name = file.name;
    const ignored = name.endsWith("/") || /(^|\/)(__MACOSX|\.DS_Store)(\/|$)/.test(name) || /(^|\/)\./.test(name);
    if (ignored) return;
    if (file.compression !== 0 && file.compression !== 8) return fail(SKILL_TEXTS.badZip);
    if (found.has(name)) return fail(SKILL_TEXTS.badZip);
    found.set(name, []);
    file.ondata = (err) => {
      if (err) fail(SKILL_TEXTS.badZip);
    };
    try {
      file.start();
    } catch {
      fail(SKILL_TEXTS.badZip);
    }
  });
  unzip.register(Counted);
  unzip.register(Stored);
  try {
    for (let at = 0; at < zip.length && !failure; at += 16_384) unzip.push(zip.subarray(at, at + 16_384), false);
    if (!failure) unzip.push(new Uint8Array(0), true);
  } catch {
    fail(SKILL_TEXTS.badZip);
  }
  if (failure) refuse(failure);
  if (entries === 0) refuse(SKILL_TEXTS.badZip);
  const out = new Map<string, Uint8Array>();
  for (const [name, chunks] of found) {
    const size = sizes.get(name) ?? 0;
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const c of chunks) {
      bytes.set(c, at);
      at += c.length;
    }
    out.set(name, bytes);
  }
  return out;
}

/** A skill from a .zip: SKILL.md at the top or inside one folder, text files beside it. */
export function skillFromZip(zip: Uint8Array): SkillDraft {
  const entries = unpackSkillZip(zip);
  const skillFiles = [...entries.keys()].filter((n) => /^(?:[^/]+\/)?skill\.md$/i.test(n)).sort((a, b) => a.length - b.length);
  const main = skillFiles[0];
  if (!main) refuse(SKILL_TEXTS.noSkillFile);
  const folder = main!.includes("/") ? main!.slice(0, main!.indexOf("/") + 1) : "";
  const files: Record<string, string> = {};
  for (const [name, bytes] of entries) {
    if (name === main || !name.startsWith(folder)) continue;
    if (Object.keys(files).length >= SKILL_LIMITS.files) refuse(SKILL_TEXTS.tooManyFiles);
    files[name.slice(folder.length)] = textOf(bytes);
  }
  const fallback = folder ? folder.slice(0, -1) : null;
  return skillFromText(textOf(entries.get(main!)!), fallback, files);
}
